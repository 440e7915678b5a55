// The controller across real processes: the stand-in engine, real relay clients and a real relay
// server in front of a UDP echo, all on loopback.
#include "core/windows_vpn.h"

#include "tunnel_support/tunnel_harness.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace velmor::test {
namespace {

using S = VpnState;

// In order: open the app as administrator; the virtual adapter was not created, restart Windows;
// the connection failed, try again; the connection dropped, reconnect; anti-lag did not start,
// connect once without it. The tests compare these in full, so a change of wording in the
// controller has to be made here too.
const QString kAdmin = QStringLiteral("اپ رو با «Run as administrator» باز کن.");
const QString kAdapter = QStringLiteral("کارت شبکه‌ی مجازی ساخته نشد. ویندوز رو یه بار ری‌استارت کن.");
const QString kGeneral = QStringLiteral("اتصال برقرار نشد. دوباره امتحان کن.");
const QString kDropped = QStringLiteral("اتصال قطع شد. دوباره وصل شو.");
const QString kRelayDown = QStringLiteral("ضد لگ راه نیفتاد. یه بار بدون ضد لگ وصل شو.");

// One exit without relay paths, and the last argument off, so a start with this runs the engine
// alone and no relay client.
QString plainConfig() { return builtConfig({{"turkey", "203.0.113.10", {}, {}}}, false); }

class WindowsVpnController : public TunnelTest {
 protected:
  // Separate from root(), where the controller makes its start directories, so the report survives
  // their removal and is not counted among them.
  QTemporaryDir scratch;
  QString reportPath() const { return scratch.filePath("engine-report.json"); }
};

// One row per situation of the controller's event table.
struct EventCase {
  const char* name;
  // May be empty; the engine then behaves in its default way, apart from writing the report.
  std::function<void(EngineBehaviour&)> behave;
  // False leaves the engine out of its directory, which makes start() throw.
  bool withEngine;
  // What the test does with the controller.
  std::function<void(WindowsVpn&, EventLog&)> act;
  // The complete sequence, not a prefix: an event too many fails the row as well.
  std::vector<VpnEvent> expected;
};

void connectAndConfirm(WindowsVpn& vpn, EventLog& log) {
  // start() yields true once the engine is launched, which is not yet a connection. The connected
  // event comes later, as the second one, and an engine that exits in between produces an error
  // event instead.
  EXPECT_TRUE(await(vpn.start(plainConfig())));
  // A failed ASSERT leaves only this helper; the calling test carries on and fails at its own
  // checks.
  ASSERT_TRUE(log.waitForCount(2));
}

// GoogleTest finds this by argument-dependent lookup and prints the row's name; otherwise it would
// dump the bytes of the struct.
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class EventTable : public WindowsVpnController, public ::testing::WithParamInterface<EventCase> {};

TEST_P(EventTable, PublishesTheEventsOfTheSituation) {
  const EventCase& c = GetParam();
  EngineBehaviour behaviour;
  behaviour.report(reportPath());
  if (c.behave) c.behave(behaviour);
  EngineDir engine(c.withEngine, EngineDir::Relay::real);
  WindowsVpn vpn(engine.path(), root());
  // Declared after the controller it listens to, and so destroyed before it.
  EventLog log(vpn);
  c.act(vpn, log);
  // The result is ignored on purpose: if events are missing, the comparison below shows the whole
  // list, which says more than a timeout.
  log.waitForCount(c.expected.size(), 5s);
  spin(200ms);  // nothing more may follow
  EXPECT_EQ(log.events, c.expected);
  expectClean();
}

// The last argument names each test instance after its row, so the names must be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    WindowsVpn, EventTable,
    ::testing::Values(
        EventCase{"EngineStillRunningAfterConfirmation", nullptr, true,
                  [](WindowsVpn& vpn, EventLog& log) {
                    connectAndConfirm(vpn, log);
                    // A quiet stop publishes nothing, which is why the expected list ends with
                    // connected.
                    await(vpn.stop(true));
                  },
                  {{S::connecting, {}}, {S::connected, {}}}},
        EventCase{"EngineExitsBeforeConfirmation",
                  [](EngineBehaviour& b) { b.exitAfter(300ms, "FATAL[0000] start service: context canceled"); }, true,
                  [](WindowsVpn& vpn, EventLog&) { EXPECT_TRUE(await(vpn.start(plainConfig()))); },
                  {{S::connecting, {}}, {S::error, kGeneral}}},
        EventCase{"StartFailsBeforeTheEngineRuns", nullptr, false,
                  [](WindowsVpn& vpn, EventLog&) { EXPECT_THROW(await(vpn.start(plainConfig())), PlatformError); },
                  {{S::connecting, {}}}},
        // Once connected, whatever the engine says at its end, the connection dropped.
        EventCase{"EngineExitsLaterWithoutAStop",
                  [](EngineBehaviour& b) { b.exitAfter(3000ms, "ERROR read tun: input/output error"); }, true,
                  [](WindowsVpn& vpn, EventLog& log) {
                    connectAndConfirm(vpn, log);
                    // The engine exits three seconds after its launch, later than the
                    // confirmation, so the third event needs a longer wait.
                    log.waitForCount(3, 4s);
                  },
                  {{S::connecting, {}}, {S::connected, {}}, {S::error, kDropped}}},
        EventCase{"StopWhileTheEngineRuns", nullptr, true,
                  [](WindowsVpn& vpn, EventLog& log) {
                    connectAndConfirm(vpn, log);
                    // Returns before the engine has ended; the test body waits for the remaining
                    // two events.
                    await(vpn.stop());
                  },
                  {{S::connecting, {}}, {S::connected, {}}, {S::disconnecting, {}}, {S::disconnected, {}}}},
        EventCase{"StopWithoutAnEngine", nullptr, true,
                  [](WindowsVpn& vpn, EventLog&) { await(vpn.stop()); }, {{S::disconnected, {}}}},
        EventCase{"QuietStopWithoutAnEngine", nullptr, true,
                  [](WindowsVpn& vpn, EventLog&) { await(vpn.stop(true)); }, {}}),
    [](const auto& row) { return std::string(row.param.name); });

struct FailureCase {
  const char* name;
  bool withEngine;
  EngineDir::Relay relay;
  // Also decides whether a relay server is started and whether the configuration routes the exit
  // through it.
  bool antiLag;
  const char* engineError;  // the stand-in exits early (well within the confirmation) with this on standard error
  const char* relayMode;    // how the scripted relay behaves
  // Selects the expected way of failing. With a code, start() throws and connecting stays the only
  // event; with null, start() succeeds and the sentence arrives in an error event.
  const char* code;         // the platform error expected from start, or none
  QString message;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class Failures : public WindowsVpnController, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failures, ReportTheRightSentenceAndLeaveNothing) {
  const FailureCase& c = GetParam();
  std::optional<RelayBackend> backend;
  // Started for anti-lag rows only, and declared before the controller so that it outlives it.
  if (c.antiLag) backend.emplace();
  EngineBehaviour behaviour;
  if (c.engineError) behaviour.exitAfter(700ms, c.engineError);
  // Child processes inherit the variable, so it has to be set before start() launches the relay.
  if (c.relayMode) qputenv("VELMOR_FAKE_RELAY_MODE", c.relayMode);
  EngineDir engine(c.withEngine, c.relay);
  WindowsVpn vpn(engine.path(), root());
  EventLog log(vpn);
  const QString config =
      c.antiLag ? builtConfig({{"turkey", "203.0.113.10", {backend->relayServer}, backend->key}}, true) : plainConfig();

  if (c.code) {
    try {
      await(vpn.start(config));
      ADD_FAILURE() << "start did not fail";
    } catch (const PlatformError& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_EQ(e.userMessage(), c.message);
    }
    // Leaves time for a stray event. The caller already has the sentence from the exception, so an
    // error event would report the same failure twice.
    spin(300ms);
    EXPECT_EQ(log.states(), std::vector<VpnState>{S::connecting});
  } else {
    EXPECT_TRUE(await(vpn.start(config)));
    ASSERT_TRUE(log.waitForCount(2));
    EXPECT_EQ(log.events, (std::vector<VpnEvent>{{S::connecting, {}}, {S::error, c.message}}));
  }
  // The environment belongs to the whole test process; left set, the mode would carry over into
  // later tests.
  qunsetenv("VELMOR_FAKE_RELAY_MODE");
  // The backend's processes are children of this test too and still run, so they are named as
  // exceptions to the check for leftovers.
  expectClean(backend ? backend->pids() : std::vector<int>{});
}

// The engine is missed before any relay matters, so both EngineMissing rows expect the same
// sentence. The last two rows pick the sentence from the engine's error text. The denied one also
// mentions wintun, yet it must give the administrator sentence: the denial takes precedence over
// the adapter.
INSTANTIATE_TEST_SUITE_P(
    WindowsVpn, Failures,
    ::testing::Values(
        FailureCase{"EngineMissing", false, EngineDir::Relay::real, false, nullptr, nullptr, "engine",
                    QStringLiteral("فایل‌های اتصال پیدا نشدن. اپ رو دوباره نصب کن.")},
        FailureCase{"EngineMissingWithRelays", false, EngineDir::Relay::real, true, nullptr, nullptr, "engine",
                    QStringLiteral("فایل‌های اتصال پیدا نشدن. اپ رو دوباره نصب کن.")},
        FailureCase{"RelayMissing", true, EngineDir::Relay::none, true, nullptr, nullptr, "engine",
                    QStringLiteral("فایل‌های اتصال پیدا نشدن. اپ رو دوباره نصب کن.")},
        FailureCase{"RelayDoesNotComeUp", true, EngineDir::Relay::scripted, true, nullptr, "error", "relay",
                    QStringLiteral("ضد لگ راه نیفتاد. یه بار بدون ضد لگ وصل شو.")},
        FailureCase{"AccessIsDenied", true, EngineDir::Relay::real, false,
                    "FATAL[0000] start service: create wintun adapter: Access is denied.", nullptr, nullptr, kAdmin},
        FailureCase{"Wintun", true, EngineDir::Relay::real, true, "FATAL[0000] start inbound/tun[tun-in]: wintun: device not found",
                    nullptr, nullptr, kAdapter}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(WindowsVpnController, AntiLagTrafficCrossesBothRelaysAndComesBack) {
  RelayBackend backend;
  EngineBehaviour behaviour;
  behaviour.report(reportPath());
  EngineDir engine(true, EngineDir::Relay::real);
  WindowsVpn vpn(engine.path(), root());
  EventLog log(vpn);
  // Two paths each (the same server twice): the relay server takes the first copy and drops the other.
  const QString config = builtConfig({{"turkey", "203.0.113.10", {backend.relayServer, backend.relayServer}, backend.key},
                                      {"germany", "203.0.113.20", {backend.relayServer}, backend.key}},
                                     true);
  ASSERT_TRUE(await(vpn.start(config)));
  ASSERT_TRUE(log.waitForCount(2));
  EXPECT_EQ(log.states(), (std::vector<VpnState>{S::connecting, S::connected}));

  const auto echoed = [this](const char* tag) {
    const auto report = readReport(reportPath());
    // Gives 0 until the report lists the exit, so it can be polled from the moment the engine
    // starts.
    return report.contains("exits") && report["exits"].contains(tag) ? report["exits"][tag]["echoed"].get<long>() : 0L;
  };
  // Both exits must pass 20 echoes within the same wait, so a tunnel in which only one relay
  // carries traffic fails.
  EXPECT_TRUE(eventually([&] { return echoed("exit-turkey") >= 20 && echoed("exit-germany") >= 20; }, 5s))
      << readReport(reportPath()).dump();
  // Read once more into one snapshot, so that the echoed and sent counts compared below belong to
  // the same moment.
  const auto report = readReport(reportPath());
  // Every echo came back exactly once, although the turkey exit's datagrams left twice.
  EXPECT_LE(report["exits"]["exit-turkey"]["echoed"], report["exits"]["exit-turkey"]["sent"]);
  EXPECT_EQ(childPids(backend.pids()).size(), 3u);  // the engine and two relay clients
  // The engine and both relay clients share the one directory of their start.
  EXPECT_EQ(startDirectories().size(), 1);

  await(vpn.stop());
  ASSERT_TRUE(log.waitForCount(4));
  EXPECT_EQ(log.states(), (std::vector<VpnState>{S::connecting, S::connected, S::disconnecting, S::disconnected}));
  // The engine was asked to end with SIGTERM; the report outside the start directory can still
  // tell after the stop.
  EXPECT_TRUE(readReport(reportPath())["term_received"].get<bool>());
  expectClean(backend.pids());
}

// A relay client that dies while the tunnel is up ends the tunnel with the relay's sentence; one
// that the controller's own stop ends is no failure.
TEST_F(WindowsVpnController, RelayClientThatDiesEndsTheTunnel) {
  RelayBackend backend;
  EngineDir engine(true, EngineDir::Relay::real);
  WindowsVpn vpn(engine.path(), root());
  EventLog log(vpn);
  const QString config = builtConfig({{"turkey", "203.0.113.10", {backend.relayServer}, backend.key},
                                      {"germany", "203.0.113.20", {backend.relayServer}, backend.key}},
                                     true);
  // The engine is a child process as well, so the relay clients are picked out by "client" in
  // their command line.
  const auto relayClients = [&] {
    std::vector<int> pids;
    for (int pid : childPids(backend.pids())) {
      if (commandLine(pid).contains(QStringLiteral("client"))) pids.push_back(pid);
    }
    return pids;
  };
  // SIGTERM is tried beside SIGKILL because a client that ends on a signal the controller did not
  // send is a failure too, however orderly its exit. The second round also shows that the same
  // controller can start again after an error.
  for (int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signal);
    // waitForCount counts from the start of the log, so events of the previous round would satisfy
    // the waits at once.
    log.events.clear();
    ASSERT_TRUE(await(vpn.start(config)));
    ASSERT_TRUE(log.waitForCount(2));
    const std::vector<int> clients = relayClients();
    // Must stop the test if it fails, since back() needs a client to exist.
    ASSERT_EQ(clients.size(), 2u);
    ::kill(clients.back(), signal);
    // One dead client of two is enough to end the whole tunnel, and the error is the last event,
    // without a disconnecting before it.
    ASSERT_TRUE(log.waitForCount(3, 5s));
    EXPECT_EQ(log.events, (std::vector<VpnEvent>{{S::connecting, {}}, {S::connected, {}}, {S::error, kRelayDown}}));
    expectClean(backend.pids());
  }

  // The controller's own stop ends the relay clients too: that is a plain stop.
  log.events.clear();
  ASSERT_TRUE(await(vpn.start(config)));
  ASSERT_TRUE(log.waitForCount(2));
  await(vpn.stop());
  ASSERT_TRUE(log.waitForCount(4));
  // A client's exit that is noticed late could still be taken for a failure; this gives such an
  // error time to show up.
  spin(300ms);
  EXPECT_EQ(log.states(), (std::vector<VpnState>{S::connecting, S::connected, S::disconnecting, S::disconnected}));
  expectClean(backend.pids());
}

TEST_F(WindowsVpnController, StopSendsSigtermAndKillsOnlyAfterTheGrace) {
  EngineBehaviour behaviour;
  // With this delay the engine records SIGTERM but does not leave by itself, so only a kill can
  // end it.
  behaviour.report(reportPath()).termDelay(-1ms);
  EngineDir engine(true, EngineDir::Relay::real);
  WindowsVpn vpn(engine.path(), root());
  // The checks below fall at about 600 ms, halfway through the grace: late enough for SIGTERM to
  // have arrived, early enough that the kill at 1200 ms is still to come.
  vpn.setStopGrace(1200ms);
  EventLog log(vpn);
  connectAndConfirm(vpn, log);
  const int pid = readReport(reportPath())["pid"].get<int>();

  // Comes back once the stop is under way, not when it is complete; otherwise the checks during
  // the grace would find the engine gone.
  await(vpn.stop());
  spin(600ms);
  EXPECT_TRUE(readReport(reportPath())["term_received"].get<bool>());
  EXPECT_TRUE(processAlive(pid)) << "killed before the grace was over";
  EXPECT_EQ(log.states(), (std::vector<VpnState>{S::connecting, S::connected, S::disconnecting}))
      << "reported stopped while the engine still ran";
  ASSERT_TRUE(log.waitForCount(4, 3s));
  EXPECT_EQ(log.events.back().state, S::disconnected);
  // Disconnected may be published only after the process has ended, so no further waiting is
  // allowed here.
  EXPECT_FALSE(processAlive(pid));
  expectClean();
}

TEST_F(WindowsVpnController, EngineThatTakesItsTimeOnSigtermExitsByItself) {
  EngineBehaviour behaviour;
  // Slow, but within the default grace, so no kill should be needed.
  behaviour.report(reportPath()).termDelay(700ms);
  EngineDir engine(true, EngineDir::Relay::real);
  WindowsVpn vpn(engine.path(), root());
  EventLog log(vpn);
  connectAndConfirm(vpn, log);
  await(vpn.stop());
  ASSERT_TRUE(log.waitForCount(4, 4s));
  // value() supplies false when the key is missing, so a report without it fails the check instead
  // of throwing.
  EXPECT_TRUE(readReport(reportPath()).value("clean_exit", false)) << "killed before it had removed its routes";
  expectClean();
}

TEST_F(WindowsVpnController, OlderEngineExitDoesNotTouchTheNewerStart) {
  RelayBackend backend;
  EngineBehaviour behaviour;
  // Keeps the first engine alive for 800 ms after SIGTERM, so the second start meets it still
  // running.
  behaviour.report(reportPath()).termDelay(800ms);
  EngineDir engine(true, EngineDir::Relay::real);
  WindowsVpn vpn(engine.path(), root());
  EventLog log(vpn);
  const QString config = builtConfig({{"turkey", "203.0.113.10", {backend.relayServer}, backend.key}}, true);
  ASSERT_TRUE(await(vpn.start(config)));
  ASSERT_TRUE(log.waitForCount(2));
  const QString firstDir = vpn.temporaryDirectory();
  // Taken now because the second engine writes to the same report and replaces the id.
  const int firstEngine = readReport(reportPath())["pid"].get<int>();

  // A second start while the first engine still runs: its quiet stop waits out the old engine.
  ASSERT_TRUE(await(vpn.start(config)));
  EXPECT_FALSE(processAlive(firstEngine));
  EXPECT_FALSE(QDir(firstDir).exists());
  const QString secondDir = vpn.temporaryDirectory();
  // Time for a late reaction to the first engine's exit, which could wrongly publish an event or
  // remove the second start's directory.
  spin(500ms);
  // The replaced tunnel adds no disconnecting or disconnected, because the stop inside start() is
  // quiet.
  EXPECT_EQ(log.states(), (std::vector<VpnState>{S::connecting, S::connected, S::connecting, S::connected}));
  EXPECT_TRUE(QDir(secondDir).exists());
  EXPECT_TRUE(QFile::exists(secondDir + "/config.json"));
  EXPECT_EQ(childPids(backend.pids()).size(), 2u);  // the new engine and its relay
  EXPECT_NE(readReport(reportPath())["pid"].get<int>(), firstEngine);

  await(vpn.stop());
  // The four events so far, then disconnecting and disconnected.
  ASSERT_TRUE(log.waitForCount(6, 4s));
  EXPECT_EQ(log.events.back().state, S::disconnected);
  expectClean(backend.pids());
}

TEST_F(WindowsVpnController, StartAfterAStopStillInFlightAnnouncesTheStopFirst) {
  EngineBehaviour behaviour;
  behaviour.termDelay(600ms);
  EngineDir engine(true, EngineDir::Relay::real);
  WindowsVpn vpn(engine.path(), root());
  EventLog log(vpn);
  connectAndConfirm(vpn, log);
  // Returns while the engine still has most of its 600 ms to go, so the next start overlaps with
  // the stop.
  await(vpn.stop());
  ASSERT_TRUE(await(vpn.start(plainConfig())));
  ASSERT_TRUE(log.waitForCount(6));
  // This stop was not a quiet one, so its disconnected is owed and has to come before the new
  // connecting. If it came later, it would look as if the new tunnel had ended.
  EXPECT_EQ(log.states(), (std::vector<VpnState>{S::connecting, S::connected, S::disconnecting, S::disconnected,
                                                 S::connecting, S::connected}));
  await(vpn.stop(true));
  expectClean();
}

TEST_F(WindowsVpnController, EngineGetsItsCommandLineAndWorkingDirectory) {
  EngineBehaviour behaviour;
  behaviour.report(reportPath());
  EngineDir engine(true, EngineDir::Relay::real);
  WindowsVpn vpn(engine.path(), root());
  EventLog log(vpn);
  connectAndConfirm(vpn, log);
  // Asked for while the tunnel is up, since the stop removes the directory.
  const QString dir = vpn.temporaryDirectory();
  const auto report = readReport(reportPath());
  EXPECT_EQ(report["args"], (nlohmann::json{"run", "-c", (dir + "/config.json").toStdString(), "--disable-color"}));
  // A process sees its working directory with links resolved, while the temporary path may lead
  // through one.
  EXPECT_EQ(report["cwd"], QDir(dir).canonicalPath().toStdString());
  // The configuration in it holds the exits' credentials, so neither the group nor others may read
  // the directory.
  EXPECT_EQ(QFile(dir).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
  await(vpn.stop(true));
  expectClean();
}

TEST_F(WindowsVpnController, StatsHaveNoValue) {
  // Nothing is started, so any existing directory will do in place of one with an engine.
  WindowsVpn vpn(root(), root());
  EXPECT_FALSE(await(vpn.stats()).has_value());
}

TEST_F(WindowsVpnController, DestroyingTheControllerEndsTheTunnel) {
  RelayBackend backend;
  EngineBehaviour behaviour;
  // Makes the engine outlast SIGTERM for a moment, so a destructor that only sends the signal
  // would leave it running at the check.
  behaviour.termDelay(300ms);
  EngineDir engine(true, EngineDir::Relay::real);
  {
    // The block ends with the tunnel up and without a stop(), which leaves the whole clean-up to
    // the destructor.
    WindowsVpn vpn(engine.path(), root());
    EventLog log(vpn);
    const QString config = builtConfig({{"turkey", "203.0.113.10", {backend.relayServer}, backend.key}}, true);
    ASSERT_TRUE(await(vpn.start(config)));
    ASSERT_TRUE(log.waitForCount(2));
  }
  // At once, not eventually: the application is about to end.
  EXPECT_EQ(childPids(backend.pids()), std::vector<int>{});
  EXPECT_TRUE(startDirectories().isEmpty());
}

// The engine ends by itself and its relay client takes its time to follow: the clean-up after the
// engine still waits for it when the controller goes.
TEST_F(WindowsVpnController, DestroyedWhileARelayIsStillEndingLeavesNothing) {
  EngineBehaviour behaviour;
  behaviour.exitAfter(300ms, "FATAL[0000] start service: context canceled");
  // In this mode the scripted relay client lingers after it is told to end.
  qputenv("VELMOR_FAKE_RELAY_MODE", "stubborn");
  EngineDir engine(true, EngineDir::Relay::scripted);
  // Held by pointer so that the test can destroy the controller at a chosen moment.
  auto vpn = std::make_unique<WindowsVpn>(engine.path(), root());
  // Long enough for the relay client to be still ending when the error event is seen and the
  // controller destroyed.
  vpn->setStopGrace(1500ms);
  EventLog log(*vpn);
  EXPECT_TRUE(await(vpn->start(builtConfig({{"turkey", "203.0.113.10", {"127.0.0.1:9"}, "a2V5"}}, true))));
  qunsetenv("VELMOR_FAKE_RELAY_MODE");
  ASSERT_TRUE(log.waitForCount(2));
  EXPECT_EQ(log.states(), (std::vector<VpnState>{S::connecting, S::error}));
  // The precondition of the test: the engine is gone and the relay client remains. If both had
  // ended already, the reset below would prove nothing.
  ASSERT_EQ(childPids().size(), 1u) << "the relay client should still be ending";

  vpn.reset();
  // At once, not eventually: the application is about to end.
  EXPECT_EQ(childPids(), std::vector<int>{});
  EXPECT_TRUE(startDirectories().isEmpty()) << startDirectories().join(' ').toStdString();
  spin(300ms);  // the interrupted clean-up resumes without its controller
  expectClean();
}

// A stop that comes while a start is still under way owns the outcome: the start launches nothing
// more, and nothing of it outlives the stop.
TEST_F(WindowsVpnController, StopDuringAStartEndsIt) {
  // Covers two moments of a start: right after the call, and once the relay client has announced
  // itself but the controller has not yet read that.
  for (const bool afterTheAnnouncement : {false, true}) {
    SCOPED_TRACE(afterTheAnnouncement ? "relay announced" : "relay starting");
    EngineBehaviour behaviour;
    behaviour.report(reportPath());
    qputenv("VELMOR_FAKE_RELAY_MODE", "stubborn");
    EngineDir engine(true, EngineDir::Relay::scripted);
    WindowsVpn vpn(engine.path(), root());
    vpn.setStopGrace(500ms);
    EventLog log(vpn);
    // The task is kept, not awaited, so that the stop can come in between. A QCoro task starts
    // running at the call, so the start is already under way.
    auto start = vpn.start(builtConfig({{"turkey", "203.0.113.10", {"127.0.0.1:9"}, "a2V5"}}, true));
    if (afterTheAnnouncement) {
      // Polled without running the event loop: the controller must not see the ready line before
      // the stop is asked for, or it would rightly go on to launch the engine.
      const auto deadline = std::chrono::steady_clock::now() + 5s;
      while (QDir(engine.scriptOutput()).entryList({"*.announced"}).isEmpty()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the relay never announced itself";
        std::this_thread::sleep_for(5ms);
      }
    }
    qunsetenv("VELMOR_FAKE_RELAY_MODE");
    await(vpn.stop());
    // Checked with a limit before the await, which would otherwise hang for good on a start that
    // never finishes.
    ASSERT_TRUE(eventually([&] { return start.isReady(); }, 3s));
    bool started = false;
    EXPECT_NO_THROW(started = await(std::move(start))) << "a start that was stopped leaves the outcome to the stop";
    EXPECT_TRUE(started);
    spin(300ms);
    // The tunnel was never up, so disconnected follows connecting directly.
    EXPECT_EQ(log.states(), (std::vector<VpnState>{S::connecting, S::disconnected}));
    EXPECT_FALSE(readReport(reportPath()).contains("pid")) << "the engine was started after the stop";
    expectClean();
    // Both rounds use the same path; a report from the first must not count against the second.
    QFile::remove(reportPath());
  }
}

// The controller goes while a start waits for its relay client to announce itself.
TEST_F(WindowsVpnController, DestroyedDuringAStartLeavesNothing) {
  // The relay client never announces itself, which holds the start at its wait.
  qputenv("VELMOR_FAKE_RELAY_MODE", "silent");
  EngineDir engine(true, EngineDir::Relay::scripted);
  auto vpn = std::make_unique<WindowsVpn>(engine.path(), root());
  auto start = vpn->start(builtConfig({{"turkey", "203.0.113.10", {"127.0.0.1:9"}, "a2V5"}}, true));
  // The key file shows that the relay script has run, so the controller is destroyed with a live
  // child and not before the launch.
  ASSERT_TRUE(eventually([&] { return QDir(engine.scriptOutput()).entryList({"*.key"}).size() == 1; }));
  qunsetenv("VELMOR_FAKE_RELAY_MODE");
  EXPECT_FALSE(start.isReady());

  vpn.reset();
  EXPECT_EQ(childPids(), std::vector<int>{});
  EXPECT_TRUE(startDirectories().isEmpty()) << startDirectories().join(' ').toStdString();
  // The suspended start must be resumed and brought to an end, not left waiting for a controller
  // that is gone.
  EXPECT_TRUE(eventually([&] { return start.isReady(); }, 2s)) << "the start never came to an end";
  // Differs from a start ended by stop(), which yields true: here no one is left to publish an
  // outcome, so the caller gets an exception.
  EXPECT_THROW(await(std::move(start)), std::runtime_error);
  expectClean();
}

TEST_F(WindowsVpnController, CrashedApplicationTakesTheEngineAndTheRelaysAlong) {
  RelayBackend backend;
  EngineDir engine(true, EngineDir::Relay::real);
  QFile config(scratch.filePath("config.json"));
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  config.write(builtConfig({{"turkey", "203.0.113.10", {backend.relayServer}, backend.key},
                            {"germany", "203.0.113.20", {backend.relayServer}, backend.key}},
                           true)
                   .toUtf8());
  // Closing flushes the text to disk before the other process reads it.
  config.close();
  std::vector<int> orphans;
  {
    // The controller runs in a process of its own here, so that it can be killed without any
    // chance to clean up.
    Child host(QStringLiteral(VELMOR_TUNNEL_CRASH_HOST), {engine.path(), root(), config.fileName()});
    ASSERT_EQ(host.readyLine(), "connected");
    // Must be collected before the kill: afterwards the processes have a new parent and can no
    // longer be found through the host's id.
    orphans = childrenOf(host.pid());
    EXPECT_EQ(orphans.size(), 3u);  // the engine and two relay clients
    ::kill(host.pid(), SIGKILL);
  }
  for (int pid : orphans) {
    EXPECT_TRUE(eventually([pid] { return !processAlive(pid); }, 3s)) << "orphan " << pid;
    // Keeps a failed expectation from leaving processes behind on the machine.
    if (processAlive(pid)) ::kill(pid, SIGKILL);
  }
  // The killed application's directory, with the exits' credentials, is removed by the next one.
  ASSERT_EQ(startDirectories().size(), 1);
  // Proves that there is something to remove; without it the check after removeLeftovers() could
  // pass on an empty directory.
  EXPECT_TRUE(QFile::exists(root() + "/" + startDirectories().front() + "/config.json"));
  WindowsVpn next(engine.path(), root());
  next.removeLeftovers();
  EXPECT_TRUE(startDirectories().isEmpty()) << startDirectories().join(' ').toStdString();
  expectClean(backend.pids());
}

// At start-up only this controller's own leftovers go: directories of its name pattern, of this
// user, not links, and not marked by a process that still runs.
TEST_F(WindowsVpnController, StartUpRemovesOnlyLeftoversOfDeadInstances) {
  EngineDir engine(true, EngineDir::Relay::real);
  const QString plain = scratch.filePath("config.json");
  {
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(plainConfig().toUtf8());
  }
  // A null owner means no mark file at all. `old` sets the directory's time back an hour, which
  // together with the missing mark tells an abandoned directory from one being made.
  const auto make = [this](const QString& name, const QByteArray& owner, bool old) {
    const QString path = root() + "/" + name;
    EXPECT_TRUE(QDir().mkpath(path));
    QFile secret(path + "/config.json");
    EXPECT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("{\"outbounds\":[]}");
    secret.close();
    if (!owner.isNull()) {
      QFile mark(path + "/owner");
      EXPECT_TRUE(mark.open(QIODevice::WriteOnly));
      mark.write(owner);
    }
    if (old) {
      // Has to come after the files are written, because creating an entry in a directory renews
      // its modification time.
      const timeval hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
      EXPECT_EQ(::utimes(path.toLocal8Bit().constData(), hourAgo), 0);
    }
    return path;
  };
  // An instance that runs: its directory stays.
  Child running(QStringLiteral(VELMOR_TUNNEL_CRASH_HOST), {engine.path(), root(), plain});
  ASSERT_EQ(running.readyLine(), "connected");
  ASSERT_EQ(startDirectories().size(), 1);
  // Noted before the others are made, while it is the sole entry.
  const QString runningDir = startDirectories().front();

  QProcess finished;  // a process id that no longer runs
  finished.start(QStringLiteral("/bin/true"));
  ASSERT_TRUE(finished.waitForFinished(5000));
  const QByteArray deadPid = QByteArray::number(finished.processId());

  make("velmor-tunnel-dead01", deadPid, false);
  make("velmor-tunnel-nomark", QByteArray(), true);           // from a crash before it was marked
  make("velmor-tunnel-young1", QByteArray(), false);          // unmarked and new: perhaps being made now
  make("velmor-tunnel-toolong", deadPid, true);               // not the pattern
  make("another-dir-abcdef", deadPid, true);
  QTemporaryDir outside;
  QFile keep(outside.filePath("keep"));
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.close();
  ASSERT_TRUE(QFile::link(outside.path(), root() + "/velmor-tunnel-link01"));
  // Giving a directory to another user takes root rights, so that row exists only when the tests
  // run as root.
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    const QString foreign = make("velmor-tunnel-other1", deadPid, true);
    ASSERT_EQ(::chown(foreign.toLocal8Bit().constData(), 65534, 65534), 0);
  }

  WindowsVpn next(engine.path(), root());
  next.removeLeftovers();
  // Missing from the list, and so expected to be removed, are dead01 with its mark and nomark,
  // which is unmarked but old.
  QStringList expected = {runningDir, "velmor-tunnel-young1", "velmor-tunnel-toolong", "another-dir-abcdef",
                          "velmor-tunnel-link01"};
  if (asRoot) expected << "velmor-tunnel-other1";
  QStringList left = startDirectories();
  // Both lists are sorted, so the order in which the directory is read does not matter.
  left.sort();
  expected.sort();
  EXPECT_EQ(left, expected);
  EXPECT_TRUE(QFile::exists(outside.filePath("keep"))) << "a link was followed";
  EXPECT_TRUE(QFile::exists(root() + "/" + runningDir + "/config.json"));

  // The link has to go first, by itself: removeRecursively() on its path would empty the directory
  // it points to. For a real directory the first call simply fails and the second does the work.
  for (const QString& dir : startDirectories()) {
    QFile::remove(root() + "/" + dir);  // the link
    QDir(root() + "/" + dir).removeRecursively();
  }
}

// A failure that is no platform error propagates as it is, and a failed start, whatever its
// failure, stops what it started and removes its directory at once.
TEST_F(WindowsVpnController, OtherFailurePropagatesAndLeavesNothing) {
  EngineDir engine(true, EngineDir::Relay::scripted);
  WindowsVpn vpn(engine.path(), root());
  EventLog log(vpn);
  // Even text that cannot be parsed gets as far as publishing connecting, the first of the three
  // counted at the end.
  EXPECT_THROW(await(vpn.start("not a document")), nlohmann::json::parse_error);
  expectClean();

  // Makes a fresh document for each case, so the damage done to one does not carry over to the
  // next.
  const auto twoRelays = [] {
    return nlohmann::ordered_json::parse(builtConfig({{"turkey", "203.0.113.10", {"127.0.0.1:9"}, "a2V5"},
                                                       {"germany", "203.0.113.20", {"127.0.0.1:9"}, "a2V5"}},
                                                      true)
                                              .toStdString());
  };
  // The first relay is up when the second entry turns out to have no port, or a tag that is no
  // plain file name.
  auto noPort = twoRelays();
  // Without a colon and port the address cannot be split, which surfaces as out_of_range.
  noPort["velmor_multipath"][1]["paths"] = {"relay.example.net"};
  EXPECT_THROW(await(vpn.start(QString::fromStdString(noPort.dump()))), std::out_of_range);
  // Checked without waiting: the relay client must be gone by the time the exception reaches the
  // caller.
  EXPECT_TRUE(childPids().empty()) << "a relay client of the failed start is still running";
  EXPECT_TRUE(startDirectories().isEmpty()) << "the failed start's directory is still there";

  auto badTag = twoRelays();
  // Joined to a path, this tag would lead out of the start directory, so it must be refused.
  badTag["velmor_multipath"][1]["tag"] = "../escape";
  EXPECT_THROW(await(vpn.start(QString::fromStdString(badTag.dump()))), std::invalid_argument);
  EXPECT_TRUE(childPids().empty());
  EXPECT_TRUE(startDirectories().isEmpty());
  spin(200ms);  // nothing more is published
  // One connecting for each of the three starts and no error event, since the exceptions already
  // carry the failures.
  EXPECT_EQ(log.states(), (std::vector<VpnState>{S::connecting, S::connecting, S::connecting}));
  expectClean();
}

}  // namespace
}  // namespace velmor::test
