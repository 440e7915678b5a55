#include "core/ping.h"

#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace velmor {

namespace {

// Turns a socket's connected / error / time limit into one `finished` signal. QCoro's own
// waitForConnected waits for `connected` alone, so a refusal would cost the whole time limit.
class ConnectWatch : public QObject {
  Q_OBJECT
 public:
  ConnectWatch(QTcpSocket* socket, std::chrono::milliseconds timeout) {
    connect(socket, &QAbstractSocket::connected, this, [this] { finish(true); });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this] { finish(false); });
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire up to 5% early
    connect(&timer_, &QTimer::timeout, this, [this] { finish(false); });
    timer_.start(timeout);
    // The time is taken when `connected` arrives, not when the awaiting coroutine gets to run,
    // which on a busy loop may be later.
    clock_.start();
  }

  bool done() const { return done_; }
  std::optional<int> elapsed() const { return elapsed_; }

 signals:
  void finished();

 private:
  void finish(bool ok) {
    if (done_) return;
    done_ = true;
    if (ok) elapsed_ = static_cast<int>(clock_.elapsed());
    timer_.stop();
    emit finished();
  }

  QTimer timer_;
  QElapsedTimer clock_;
  bool done_ = false;
  std::optional<int> elapsed_;
};

// One try: the connect time in whole milliseconds, or none.
QCoro::Task<std::optional<int>> connectOnce(QString host, int port, std::chrono::milliseconds timeout) {
  QTcpSocket socket;
  socket.setProxy(QNetworkProxy::NoProxy);  // the time to the host itself, never to a proxy
  ConnectWatch watch(&socket, timeout);  // starts the stopwatch
  socket.connectToHost(host, static_cast<quint16>(port));
  // A failure can be known before the event loop runs (an invalid port, a synchronous refusal).
  if (!watch.done() && socket.state() == QAbstractSocket::UnconnectedState) co_return std::nullopt;
  if (!watch.done()) co_await qCoro(&watch, &ConnectWatch::finished);
  socket.abort();
  co_return watch.elapsed();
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

#include "ping.moc"
