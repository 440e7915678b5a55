/*
 * Gives the tunnel tests their helper programs, generated configurations, process bookkeeping
 * through /proc and a common check for leftovers. Waiting goes through eventually, which keeps the
 * Qt event loop turning so that a controller in the same thread can make progress. A test usually
 * fills an EngineDir, hands the controller a document from builtConfig, and leaves it to
 * TunnelTest to check that no child and no temporary directory remains. The processes of a
 * RelayBackend are children of the test too, so their pids must be excepted while it lives.
 * Scripted behaviour travels through environment variables, which must be set before the program
 * starts.
 */
#include "tunnel_harness.h"

#include "core/models.h"
#include "core/process_platform.h"
#include "core/singbox_config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string_view>

namespace velmor::test {

// The condition is tested before any event is processed and may run many times, so it must bear
// repetition. Events are handled inside this call, which means slots can run while the test waits.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // One last look, since the condition may have come true between the previous test and the
    // deadline.
    if (std::chrono::steady_clock::now() >= deadline) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // processEvents returns at once when nothing is pending; the pause keeps the loop from using a
    // whole core.
    QThread::msleep(5);
  }
  return true;
}

void spin(std::chrono::milliseconds time) {
  // A condition that never holds makes the wait last its full time, with events still handled.
  eventually([] { return false; }, time);
}

namespace {
// Writes a whole file or throws, so that a fixture that could not be laid out fails where it happens.
void writeFile(const QString& path, const QByteArray& data,
               QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner) {
  QFile f(path);
  // write may only fill a buffer, so a full disk can first show at flush.
  if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.flush() || !f.setPermissions(permissions)) {
    throw std::runtime_error("cannot write " + path.toStdString() + ": " + f.errorString().toStdString());
  }
}

// Fields of /proc/PID/stat after the command name: state, ppid, ... A process may end while it is
// read (the read then fails with ESRCH); that is a process gone, so any failure reads as false.
bool statFields(int pid, char& state, int& ppid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  const std::string_view text(buf, static_cast<std::size_t>(n));
  // The command name stands in parentheses and may hold spaces or parentheses itself, so the last
  // one marks its end. For "42 (a) b) S 7" the rest is " S 7", giving state S and parent 7.
  const auto close = text.rfind(')');
  if (close == std::string_view::npos) return false;
  std::istringstream rest{std::string(text.substr(close + 1))};
  return bool(rest >> state >> ppid);
}
}  // namespace


// Finds direct children only. Entries of /proc that are not numbers are skipped, and so are
// zombies: they have ended and merely wait to be collected.
std::vector<int> childrenOf(int parent) {
  std::vector<int> out;
  for (const QString& name : QDir("/proc").entryList(QDir::Dirs)) {
    bool ok = false;
    const int pid = name.toInt(&ok);
    char state = 0;
    int ppid = 0;
    if (ok && statFields(pid, state, ppid) && ppid == parent && state != 'Z') out.push_back(pid);
  }
  return out;
}

std::vector<int> childPids(const std::vector<int>& except) {
  std::vector<int> out = childrenOf(getpid());
  std::erase_if(out, [&except](int pid) { return std::find(except.begin(), except.end(), pid) != except.end(); });
  return out;
}

// Reads the state instead of sending signal 0, which would also succeed for a zombie.
bool processAlive(int pid) {
  char state = 0;
  int ppid = 0;
  return statFields(pid, state, ppid) && state != 'Z';
}

QStringList commandLine(int pid) {
  QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return {};
  QByteArray all = f.readAll();
  // Each argument ends in a zero byte. Without dropping the last one, "a\0b\0" would split into
  // three parts, the third of them empty.
  if (all.endsWith('\0')) all.chop(1);
  QStringList out;
  for (const QByteArray& part : all.split('\0')) out << QString::fromUtf8(part);
  return out;
}

EventLog::EventLog(VpnBridge& bridge) {
  // The connection ends with the bridge and the handler keeps a pointer to this log, so the log
  // must stay in place for as long as the bridge can emit.
  QObject::connect(&bridge, &VpnBridge::stateChanged, &bridge, [this](VpnEvent e) { events.push_back(std::move(e)); });
}

std::vector<VpnState> EventLog::states() const {
  std::vector<VpnState> out;
  for (const auto& e : events) out.push_back(e.state);
  return out;
}

// Counts from the log's creation, not from the previous call: a test that waited for 2 events
// after the start waits for 4 after the stop.
bool EventLog::waitForCount(size_t n, std::chrono::milliseconds limit) {
  return eventually([&] { return events.size() >= n; }, limit);
}

Child::Child(const QString& program, const QStringList& arguments) : process_(std::make_unique<QProcess>()) {
  process_->setProgram(program);
  process_->setArguments(arguments);
  process_->setStandardInputFile(QProcess::nullDevice());
  process_platform::bindToParent(*process_);
  process_->start();
  if (!process_->waitForStarted(5000)) throw std::runtime_error("cannot start " + program.toStdString());
  QByteArray out;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // The first line may arrive in pieces, so output is gathered until a line end is seen or five
  // seconds have passed.
  while (!out.contains('\n') && std::chrono::steady_clock::now() < deadline) {
    process_->waitForReadyRead(200);
    out += process_->readAllStandardOutput();
  }
  // Without a line end indexOf gives -1 and left returns nothing, so half a line counts as no
  // announcement.
  ready_ = QString::fromUtf8(out.left(out.indexOf('\n')));
  if (ready_.isEmpty()) {
    throw std::runtime_error(program.toStdString() + " did not announce itself: " +
                             process_->readAllStandardError().toStdString());
  }
}

Child::~Child() {
  // Asks first and kills after three seconds. Waiting also collects the process, so no zombie
  // stays behind.
  process_->terminate();
  if (!process_->waitForFinished(3000)) {
    process_->kill();
    process_->waitForFinished(3000);
  }
}

QString Child::address() const {
  const QStringList words = ready_.split(' ');
  const auto on = words.indexOf(QStringLiteral("on"));
  return on >= 0 && on + 1 < words.size() ? words[on + 1] : QString();
}

// The order is fixed by what the server needs on its command line: the key file and the echo
// program's address. Both listen on port 0, so the system picks a free port and the address is
// known only from the announcement.
RelayBackend::RelayBackend() {
  QProcess genkey;
  genkey.start(QStringLiteral(VELMOR_MPATH), {QStringLiteral("genkey")});
  genkey.waitForFinished(5000);
  key = QString::fromUtf8(genkey.readAllStandardOutput()).trimmed();
  if (key.isEmpty()) throw std::runtime_error("genkey printed nothing");
  const QString keyFile = dir_.filePath("server.key");
  writeFile(keyFile, key.toUtf8());
  echo_ = std::make_unique<Child>(QStringLiteral(VELMOR_UDP_ECHO), QStringList{"-listen", "127.0.0.1:0"});
  server_ = std::make_unique<Child>(QStringLiteral(VELMOR_MPATH),
                                    QStringList{"server", "-listen", "127.0.0.1:0", "-backend", echo_->address(),
                                                "-keyfile", keyFile});
  relayServer = server_->address();
}

std::vector<int> RelayBackend::pids() const { return {echo_->pid(), server_->pid()}; }

void EngineBehaviour::set(const char* name, const QString& value) {
  // Changes the environment of the whole test process; a child sees the value only if it starts
  // afterwards.
  qputenv(name, value.toUtf8());
  names_.emplace_back(name);
}

EngineBehaviour& EngineBehaviour::exitAfter(std::chrono::milliseconds after, const QString& stderrText) {
  set("VELMOR_TEST_ENGINE_EXIT_AFTER_MS", QString::number(after.count()));
  set("VELMOR_TEST_ENGINE_STDERR", stderrText);
  return *this;
}

// Any negative delay is passed on as -1: -500 becomes -1, while 250 stays 250.
EngineBehaviour& EngineBehaviour::termDelay(std::chrono::milliseconds delay) {
  set("VELMOR_TEST_ENGINE_TERM_DELAY_MS", QString::number(delay.count() < 0 ? -1 : delay.count()));
  return *this;
}

EngineBehaviour& EngineBehaviour::report(const QString& path) {
  set("VELMOR_TEST_ENGINE_REPORT", path);
  return *this;
}

EngineBehaviour::~EngineBehaviour() {
  // Removes the variables so that they do not reach the engines of later tests.
  for (const auto& name : names_) qunsetenv(name.constData());
}

// A missing or half-written report reads as an empty object, so a caller can simply ask again
// until the fields it needs are there.
nlohmann::json readReport(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return nlohmann::json::object();
  try {
    return nlohmann::json::parse(f.readAll().toStdString());
  } catch (const std::exception&) {
    return nlohmann::json::object();
  }
}

namespace {
// Stands in for the relay client where a test must see what the controller handed it. It records
// its arguments and its key file, then behaves as VELMOR_FAKE_RELAY_MODE says ("stubborn" announces
// itself and then ignores SIGTERM).
const char* kScriptedRelay = R"sh(#!/bin/sh
seen="$(dirname "$0")/seen/$$"
printf '%s\n' "$@" > "$seen.args"
date +%s%N > "$seen.started"
stat -c '%a' "$7" > "$seen.keymode"
stat -c '%a' "$(dirname "$7")" > "$seen.dirmode"
cat "$7" > "$seen.key"
case "$VELMOR_FAKE_RELAY_MODE" in
  error) echo "error: listen udp $3: bind: address already in use" ;;
  silent) ;;
  slow) sleep 0.3; date +%s%N > "$seen.announced"; echo "velmor-mpath client on $3 paths [$5]" ;;
  stubborn) trap '' TERM; date +%s%N > "$seen.announced"; echo "velmor-mpath client on $3 paths [$5]" ;;
  *) date +%s%N > "$seen.announced"; echo "velmor-mpath client on $3 paths [$5]" ;;
esac
exec sleep 30
)sh";
}  // namespace

EngineDir::EngineDir(bool withEngine, Relay relay) {
  const QString engineName = process_platform::programFileName("sing-box");
  const QString relayName = process_platform::programFileName("velmor-mpath");
  if (withEngine) QFile::link(QStringLiteral(VELMOR_STAND_IN_ENGINE), dir_.filePath(engineName));
  if (relay == Relay::real) QFile::link(QStringLiteral(VELMOR_MPATH), dir_.filePath(relayName));
  // The script finds its output folder beside itself through $0, so it is written into this
  // directory. The folder must exist before the first launch, because a shell redirection creates
  // files but no folders.
  if (relay == Relay::scripted) {
    if (!QDir(dir_.path()).mkdir("seen")) throw std::runtime_error("cannot make the scripted relay's output folder");
    writeFile(dir_.filePath(relayName), kScriptedRelay,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
}

// Needs at least one exit, since the first one's region is the one selected.
QString builtConfig(const std::vector<ExitSpec>& exits, bool multipath) {
  QList<ServerNode> servers;
  int n = 0;
  for (const auto& e : exits) {
    ServerNode s;
    s.id = QStringLiteral("srv-%1").arg(++n);
    s.name = e.region;
    s.region = e.region;
    s.host = e.host;
    s.port = 443;
    // The tag is a placeholder: the built document names the outbound after its region, as in
    // "exit-turkey".
    s.outbound = Json{{"type", "vless"}, {"tag", "x"}, {"server", e.host.toStdString()}, {"server_port", 443},
                      {"uuid", "b831381d-6324-4d53-ad4f-8cda48b30811"}};
    s.probePort = 443;
    // A key given without paths is left out, so such an exit has no relay.
    if (!e.relayPaths.isEmpty()) {
      s.relayKey = e.relayKey;
      s.relayPaths = e.relayPaths;
    }
    servers.push_back(s);
  }
  SingboxConfig::Options options;
  options.multipath = multipath;
  return SingboxConfig::build(exits.front().region, servers, options);
}

QStringList TunnelTest::startDirectories() const {
  // Files and hidden entries are listed as well, so a stray key file also counts as left behind.
  return QDir(root_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

void TunnelTest::TearDown() {
  expectClean();
  // Whatever a failed test left running must not outlive it.
  for (int pid : childPids()) ::kill(pid, SIGKILL);
}

void TunnelTest::expectClean(const std::vector<int>& except) {
  // Children may take a moment to end after a stop, so both checks wait and handle events
  // meanwhile. These are non-fatal expectations, which lets TearDown go on to its cleanup.
  EXPECT_TRUE(eventually([&except] { return childPids(except).empty(); }, 8s)) << "a child process was left running";
  EXPECT_TRUE(eventually([this] { return startDirectories().isEmpty(); }, 3s))
      << "left behind: " << startDirectories().join(' ').toStdString();
}

}  // namespace velmor::test
