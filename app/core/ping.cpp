#include "core/ping.h"

#include "core/wakeup.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpSocket>

#include <algorithm>

namespace velmor {

namespace {

// One try: the connect time in whole milliseconds, or none. QCoro's own waitForConnected waits for
// `connected` alone, so a refusal would cost the whole time limit.
QCoro::Task<std::optional<int>> connectOnce(QString host, int port, std::chrono::milliseconds timeout) {
  QTcpSocket socket;
  socket.setProxy(QNetworkProxy::NoProxy);  // the time to the host itself, never to a proxy
  Wakeup wake;
  QElapsedTimer clock;
  std::optional<int> elapsed;
  bool failed = false;
  // The time is taken when `connected` arrives, not when this coroutine gets to run, which on a
  // busy loop may be later.
  QObject::connect(&socket, &QAbstractSocket::connected, &wake, [&] {
    elapsed = static_cast<int>(clock.elapsed());
    emit wake.fired();
  });
  QObject::connect(&socket, &QAbstractSocket::errorOccurred, &wake, [&] {
    failed = true;
    emit wake.fired();
  });
  clock.start();
  socket.connectToHost(host, static_cast<quint16>(port));
  // A failure can be known before the event loop runs (an invalid port, a synchronous refusal).
  bool answered = elapsed || failed || socket.state() == QAbstractSocket::UnconnectedState;
  if (!answered) answered = co_await wake.within(timeout);
  socket.abort();
  co_return answered ? elapsed : std::nullopt;
}

}  // namespace

QCoro::Task<std::optional<int>> tcpPing(QString host, int port, int tries, std::chrono::milliseconds timeout) {
  QList<int> samples;
  if (port < 1 || port > 65535) co_return std::nullopt;  // no socket could ever connect there
  for (int i = 0; i < tries; ++i) {
    if (auto ms = co_await connectOnce(host, port, timeout)) samples.push_back(*ms);
  }
  co_return median(samples);
}

std::optional<int> median(QList<int> samples) {
  if (samples.isEmpty()) return std::nullopt;
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace velmor

