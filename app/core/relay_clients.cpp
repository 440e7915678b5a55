/*
 * Runs the relay child processes and turns their standard output into figures and stall marks.
 * launch starts a process, waits for its first line and hands it to watch; from then on output
 * passes through read to the line splitter, the parser and the client's stall judge. A one-second
 * timer repeats the judgement, since a silent client triggers no read. Current clients sit in
 * clients_; retire moves the running ones to ending_, where they stay until they exit. After a
 * wait the coroutines test a guard pointer before touching members, as the owner may be gone.
 */
#include "core/relay_clients.h"

#include "core/child_process.h"
#include "core/process_platform.h"
#include "core/relay_stall.h"
#include "core/wakeup.h"

#include <QFile>

#include <algorithm>
#include <utility>

namespace velmor {

namespace {

namespace pp = process_platform;

const QString kRelayFailed = QStringLiteral("ضد لگ راه نیفتاد. یه بار بدون ضد لگ وصل شو.");

}  // namespace

struct RelayClients::Client {
  QPointer<QProcess> process;
  QString exit;
  LineSplitter lines;
  std::optional<RelayStatsLine> last;
  std::optional<RelayStall> stall;  // from its ready line on
  // Set by watch together with stall, so code that finds it true may dereference stall.
  bool watched = false;
  bool stalled = false;
};

RelayClients::RelayClients(QObject* parent) : QObject(parent) {
  stallCheck_.setInterval(std::chrono::seconds(1));
  connect(&stallCheck_, &QTimer::timeout, this, &RelayClients::checkStalls);
}

RelayClients::~RelayClients() = default;

QCoro::Task<> RelayClients::launch(Launch launch, QString workingDirectory, std::function<void()> checkpoint) {
  const QPointer<RelayClients> self(this);
  auto* relay = new QProcess(this);
  child_process::prepare(*relay, program_,
                         {QStringLiteral("client"), QStringLiteral("-local"), QStringLiteral("127.0.0.1:%1").arg(launch.port),
                          QStringLiteral("-paths"), launch.paths.join(QLatin1Char(',')), QStringLiteral("-keyfile"),
                          launch.keyPath, QStringLiteral("-stats"), QString::number(statsSeconds)},
                         workingDirectory);
  // Nothing here reads standard error; the null device keeps it from piling up in the process's
  // buffer.
  relay->setStandardErrorFile(QProcess::nullDevice());
  auto& client = *clients_.emplace_back(std::make_unique<Client>());
  client.process = relay;
  client.exit = launch.exit;
  relay->start();
  const bool started = co_await child_process::waitForStart(relay);
  // The process is a child of this object and is destroyed with it, so this test must come before
  // any use of relay.
  if (!self) co_return;
  checkpoint();
  if (!started) throw ProcessStartError("cannot start the relay client: " + relay->errorString().toStdString());
  pp::adoptStarted(*relay);

  const QString answer = co_await firstLine(relay);
  // Done before the tests below, so the key file goes even when the owner is gone or the client
  // did not announce itself.
  QFile::remove(launch.keyPath);
  if (!self) co_return;
  checkpoint();
  // A timeout or an early exit gives an empty answer and fails here too. The client stays in
  // clients_ unwatched, so retire still ends it.
  if (!answer.contains(QLatin1String("client on"))) throw RelayFailed(kRelayFailed);
  // The client may have been retired meanwhile; only a current one is watched.
  for (auto& c : clients_) {
    if (c->process == relay) watch(*c);
  }
}

QCoro::Task<QString> RelayClients::firstLine(QProcess* process) {
  QPointer<QProcess> relay = process;
  Wakeup wake;
  connect(process, &QProcess::readyReadStandardOutput, &wake, &Wakeup::fired);
  connect(process, &QProcess::finished, &wake, &Wakeup::fired);
  connect(process, &QProcess::errorOccurred, &wake, &Wakeup::fired);
  QByteArray buffer;
  // One deadline for the whole wait: with the default 12,000 ms, a wake-up after 5,000 ms leaves
  // 7,000, so partial output cannot prolong it.
  const auto deadline = Clock::now() + startupLimit_;
  for (;;) {
    if (!relay) co_return QString();
    // One line only: the figures that follow it stay for the reader.
    while (relay->canReadLine() || (relay->bytesAvailable() > 0 && !buffer.endsWith('\n'))) {
      buffer += relay->readLine();
      if (buffer.endsWith('\n')) break;
    }
    if (buffer.endsWith('\n')) {
      buffer.chop(1);
      if (buffer.endsWith('\r')) buffer.chop(1);
      co_return QString::fromUtf8(buffer);
    }
    // Tested after reading, so a line printed just before the exit is still returned.
    if (relay->state() == QProcess::NotRunning) co_return QString();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) co_return QString();
    co_await wake.within(left);
  }
}

void RelayClients::watch(Client& client) {
  QProcess* relay = client.process;
  client.watched = true;
  // read dereferences stall, so it must be set before the first read below.
  client.stall.emplace(Clock::now());
  connect(relay, &QProcess::readyReadStandardOutput, this, [this, relay] {
    for (auto& c : clients_) {
      if (c->process == relay) read(*c);
    }
  });
  connect(relay, &QProcess::finished, this, [this, relay] {
    // A retired client is no longer in clients_, so its exit is not reported as a loss.
    const bool current = std::any_of(clients_.begin(), clients_.end(), [relay](const auto& c) { return c->process == relay; });
    if (current) emit lost();
  });
  // Figures that arrived along with the ready line are already buffered and would raise no new
  // signal, so they are fetched at once.
  read(client);
  if (!stallCheck_.isActive()) stallCheck_.start();
}

void RelayClients::read(Client& client) {
  bool changed = false;
  for (const QByteArray& line : client.lines.feed(client.process->readAllStandardOutput())) {
    auto figures = parseRelayStatsLine(line);
    if (!figures) continue;
    client.stall->line(*figures, Clock::now());
    client.last = std::move(figures);
    changed = true;
  }
  if (!changed) return;
  // Refreshes the marks first, so listeners to the signal below see figures and marks that agree.
  checkStalls();
  emit figuresChanged();
}

void RelayClients::checkStalls() {
  const auto now = Clock::now();
  bool flipped = false;
  for (auto& c : clients_) {
    if (!c->watched) continue;
    const bool stalled = c->stall->stalled(now, stallAfter_);
    flipped |= stalled != c->stalled;
    c->stalled = stalled;
  }
  if (flipped) emit figuresChanged();
}

QList<ExitPaths> RelayClients::figures() const {
  QList<ExitPaths> out;
  for (const auto& c : clients_) {
    // A client still starting is left out; a watched one without figures is listed with no paths.
    if (!c->watched) continue;
    out.append(ExitPaths{c->exit, c->last ? c->last->paths : QList<RelayPathFigures>(), c->stalled});
  }
  return out;
}

void RelayClients::retire() {
  stallCheck_.stop();
  // The list is emptied before any process is ended, so the exits that follow find no current
  // client and lost stays silent.
  for (const auto& client : std::exchange(clients_, {})) {
    QProcess* process = client->process;
    if (!process) continue;
    if (process->state() == QProcess::NotRunning) {
      process->deleteLater();
      continue;
    }
    // Its figures are no longer read; whatever it still writes is thrown away.
    disconnect(process, &QProcess::readyReadStandardOutput, this, nullptr);
    connect(process, &QProcess::readyReadStandardOutput, process, [process] { process->readAllStandardOutput(); });
    ending_.emplace_back(process);
    // Connected before the end is requested, so the exit cannot be missed.
    connect(process, &QProcess::finished, this, [this, process] {
      std::erase_if(ending_, [process](const QPointer<QProcess>& p) { return !p || p == process; });
      process->deleteLater();
    });
    child_process::end(process, grace_);
  }
}

QCoro::Task<> RelayClients::awaitEnded() {
  // The owner may be destroyed during a wait; its shutdown has then ended everything.
  const QPointer<RelayClients> self(this);
  while (self && !ending_.empty()) {
    QPointer<QProcess> next = ending_.front();
    // The front entry may already be gone or finished; it is dropped here without relying on the
    // finished handler to have run. Clients retired during a wait are picked up by the same loop.
    if (!next || next->state() == QProcess::NotRunning) {
      ending_.erase(ending_.begin());
      continue;
    }
    co_await child_process::waitForExit(next, child_process::noLimit);
  }
}

// Entries can be null where a process has already been deleted, so callers must test them.
std::vector<QPointer<QProcess>> RelayClients::processes() const {
  std::vector<QPointer<QProcess>> all;
  for (const auto& c : clients_) all.push_back(c->process);
  for (const auto& p : ending_) all.push_back(p);
  return all;
}

}  // namespace velmor
