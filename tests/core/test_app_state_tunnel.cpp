// One run through the real desktop tunnel controller: the stand-in engine and a real relay client
// as child processes, the exits' probe ports as loopback listeners, the live timer really ticking.
// Afterwards nothing of it is left: no temporary directory and no child process.

#include "app_state_support/state_harness.h"
#include "tunnel_support/tunnel_harness.h"

#include "core/windows_vpn.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace velmor::test {
namespace {

// A signed-in state on exits A and B (A with anti-lag data, when asked) through the real controller.
struct TunnelState {
  // `relayOfA` replaces A's anti-lag data (its key and paths) when given.
  TunnelState(bool relayOnA, AppState::Timing timing, std::chrono::milliseconds stopGrace,
              const std::function<void(const QString& root)>& beforeStartUp = {}, std::optional<Json> relayOfA = {}) {
    EXPECT_TRUE(temporaryRoot.isValid());
    if (beforeStartUp) beforeStartUp(temporaryRoot.path());
    auto controller = std::make_unique<WindowsVpn>(QStringLiteral(VELMOR_TEST_ENGINE_DIR), temporaryRoot.path());
    controller->setStopGrace(stopGrace);
    vpn = controller.get();
    auto kv = std::make_shared<TestStore>();
    kv->put("session", "s-1");
    Json exitA = serverJson("A", "turkey", a.port(), relayOnA);
    if (relayOfA) exitA["multipath"] = *relayOfA;
    kv->put("profile_json", text(profileJson({exitA, serverJson("B", "turkey", b.port())})));
    ApiSettings offline;
    offline.baseAddress.clear();
    state = std::make_unique<AppState>(std::make_unique<ApiClient>(offline), std::make_unique<SecureStore>(kv),
                                       std::move(controller), clock.clock());
    AppStateTuning(*state).setTiming(timing);
    await(state->init());
    messages = std::make_unique<MessageLog>(*state);
  }

  const std::vector<int> before = childPids();
  Listener a;
  Listener b;
  QTemporaryDir temporaryRoot;
  SteppedClock clock;
  WindowsVpn* vpn = nullptr;  // owned by the state
  std::unique_ptr<AppState> state;
  // The sentences raised after start-up.
  std::unique_ptr<MessageLog> messages;
};

TEST(AppStateTunnel, ConnectTickSwitchAndDisconnect) {
  AppState::Timing timing;
  timing.tickPeriod = 150ms;
  // A carries anti-lag data, so its start also launches a relay client.
  TunnelState t(true, timing, 2s);
  AppState& state = *t.state;
  WindowsVpn* vpn = t.vpn;
  Listener& a = t.a;
  SteppedClock& clock = t.clock;

  await(state.toggle());
  ASSERT_TRUE(waitUntil([&] { return state.vpnState() == VpnState::connected; }, 10s)) 
      << t.messages->last().value_or(QString()).toStdString();
  EXPECT_EQ(state.currentServer()->id, "A");
  {
    // Anti-lag is on: the engine was given A's exit through the local relay client.
    QFile file(QDir(vpn->temporaryDirectory()).filePath(QStringLiteral("config.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Json config = Json::parse(file.readAll().toStdString());
    EXPECT_FALSE(config.contains("velmor_multipath"));
    const Json& exit = config["outbounds"][0];
    EXPECT_EQ(exit["tag"], "exit-turkey");
    EXPECT_EQ(exit["server"], "127.0.0.1");
    EXPECT_NE(exit["server_port"], 443);
  }
  ASSERT_TRUE(waitUntil([&] { return AppStateTuning(state).tickCount() >= 3; }));
  for (const auto& sample : state.liveSamples()) EXPECT_TRUE(sample);

  // A stops answering: three misses later the state is on B, with the switch message.
  SignalWait told = nextMessage(state, 15s);
  a.close();
  ASSERT_TRUE(awaitSignal(std::move(told)));
  EXPECT_EQ(t.messages->last(), QStringLiteral("مسیر قبلی جواب نمی‌داد؛ خودکار رفتیم روی ") + QStringLiteral("Exit B."));
  ASSERT_TRUE(waitUntil([&] { return state.vpnState() == VpnState::connected; }, 10s));
  EXPECT_EQ(state.currentServer()->id, "B");
  EXPECT_EQ(AppStateTuning(state).triedServerIds(), QSet<QString>{"A"});
  ASSERT_TRUE(waitUntil([&] { return AppStateTuning(state).tickCount() >= 2; }));

  clock.advance(42s);
  const auto samples = state.liveSamples();
  await(state.toggle());
  ASSERT_TRUE(waitUntil([&] { return state.vpnState() == VpnState::disconnected; }, 10s));
  ASSERT_TRUE(state.lastSession());
  EXPECT_EQ(state.lastSession()->duration, 42s);
  EXPECT_EQ(state.lastSession()->lossPercent, 0);
  EXPECT_FALSE(AppStateTuning(state).liveTimer());
  // Nothing of either start is left on disk, and no engine or relay client is left running.
  EXPECT_TRUE(QDir(t.temporaryRoot.path()).isEmpty());
  EXPECT_TRUE(waitUntil([&] { return childPids(t.before).empty(); }, 5s));
}

// With anti-lag through a real relay server, the state shows the relay client's figures while
// connected and keeps what they add up to in the session's summary.
TEST(AppStateTunnel, AntiLagFiguresReachTheLiveSessionAndItsSummary) {
  RelayBackend backend;
  AppState::Timing timing;
  timing.tickPeriod = 150ms;
  // The same server twice: the client gets one copy of each answer, over the first path.
  TunnelState t(true, timing, 2s, {},
                Json{{"key", backend.key.toStdString()},
                     {"paths", {backend.relayServer.toStdString(), backend.relayServer.toStdString()}}});
  AppState& state = *t.state;
  int told = 0;
  QObject::connect(&state, &AppState::liveChanged, [&told] { ++told; });
  await(state.toggle());
  ASSERT_TRUE(waitUntil([&] { return state.vpnState() == VpnState::connected; }, 10s));
  ASSERT_TRUE(waitUntil([&] { return !state.exitPaths().isEmpty() && state.exitPaths()[0].answers() >= 50; }, 10s));
  EXPECT_GT(told, 0);
  const ExitPaths exit = state.exitPaths()[0];
  EXPECT_EQ(exit.exit, QStringLiteral("exit-turkey"));
  ASSERT_EQ(exit.paths.size(), 2);
  EXPECT_EQ(exit.paths[0].path, backend.relayServer);
  EXPECT_EQ(exit.paths[1].total.received, 0u);
  EXPECT_EQ(exit.saved(), 0u);
  EXPECT_FALSE(exit.stalled);
  ASSERT_TRUE(waitUntil([&] { return AppStateTuning(state).tickCount() >= 1; }));

  await(state.toggle());
  ASSERT_TRUE(waitUntil([&] { return state.vpnState() == VpnState::disconnected; }, 10s));
  EXPECT_TRUE(state.exitPaths().isEmpty());
  ASSERT_TRUE(state.lastSession() && state.lastSession()->antiLag);
  EXPECT_GE(state.lastSession()->antiLag->answers, exit.answers());
  EXPECT_EQ(state.lastSession()->antiLag->saved, 0u);
  EXPECT_EQ(state.lastSession()->antiLag->firstElsewherePercent(), 0);
  EXPECT_TRUE(waitUntil([&] { return childPids(t.before).empty(); }, 5s));
}

// Start-up removes the start directory that a crashed run left behind, credentials and all.
TEST(AppStateTunnel, StartUpRemovesACrashedRunsDirectory) {
  QString leftover;
  TunnelState t(false, AppState::Timing{}, 2s, [&leftover](const QString& root) {
    leftover = root + "/velmor-tunnel-crash1";
    ASSERT_TRUE(QDir().mkpath(leftover));
    QFile config(leftover + "/config.json");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("{}");
    QFile owner(leftover + "/owner");
    ASSERT_TRUE(owner.open(QIODevice::WriteOnly));
    owner.write("999999999");  // beyond any process id
  });
  EXPECT_FALSE(QDir(leftover).exists());
}

// The old engine takes longer to exit on SIGTERM than the switch waits for it: its late
// `disconnected` comes while the new start's quiet stop waits it out, and must not wipe the new
// connection's exit.
TEST(AppStateTunnel, LateExitOfTheOldEngineKeepsTheNewExit) {
  EngineBehaviour slowToExit;
  slowToExit.termDelay(1200ms);
  AppState::Timing timing;
  timing.tickPeriod = 1h;  // ticks are driven by the test
  timing.settleInterval = 20ms;  // gives up waiting after 25 × 20 ms
  TunnelState t(false, timing, 4s);
  AppState& state = *t.state;

  await(state.toggle());
  ASSERT_TRUE(waitUntil([&] { return state.vpnState() == VpnState::connected; }, 10s));
  t.a.close();
  for (int i = 0; i < 3; ++i) await(state.liveTick());  // the third runs the switch to its end
  ASSERT_TRUE(waitUntil([&] { return state.vpnState() == VpnState::connected; }, 10s));
  ASSERT_TRUE(state.currentServer()) << "the old engine's exit wiped the new connection's exit";
  EXPECT_EQ(state.currentServer()->id, "B");
  await(state.liveTick());
  ASSERT_EQ(state.liveSamples().size(), 1);
  EXPECT_TRUE(state.liveSamples().front());

  await(state.toggle());
  ASSERT_TRUE(waitUntil([&] { return state.vpnState() == VpnState::disconnected; }, 10s));
  EXPECT_TRUE(waitUntil([&] { return QDir(t.temporaryRoot.path()).isEmpty(); }));
  EXPECT_TRUE(waitUntil([&] { return childPids(t.before).empty(); }, 5s));
}

// Signing out at any moment of a connect or of an automatic switch ends in the login screen with the
// tunnel down and its directory (the exits' credentials in config.json) gone. The connect emits
// several announcements in one turn of the loop (the controller's `connected`, then busy cleared)
// while the sign-out waits for busy to clear.
TEST(AppStateTunnel, SignOutAtAnyMomentOfAConnectOrASwitch) {
  AppState::Timing timing;
  timing.tickPeriod = 1h;  // ticks are driven by the test
  timing.settleInterval = 20ms;
  const std::vector<std::chrono::milliseconds> moments{0ms, 30ms, 900ms, 1450ms, 1600ms};
  for (const bool duringSwitch : {false, true}) {
    for (const auto moment : moments) {
      SCOPED_TRACE(testing::Message() << (duringSwitch ? "switch" : "connect") << " at " << moment.count() << " ms");
      TunnelState t(true, timing, 2s);
      AppState& state = *t.state;
      std::optional<QCoro::Task<>> running;
      if (duringSwitch) {
        await(state.toggle());
        ASSERT_TRUE(waitUntil([&] { return state.vpnState() == VpnState::connected; }, 10s));
        t.a.close();
        await(state.liveTick());
        await(state.liveTick());
        running.emplace(state.liveTick());  // the third miss: the switch stops A's tunnel and starts B's
      } else {
        running.emplace(state.toggle());
      }
      if (moment.count() > 0) QTest::qWait(int(moment.count()));
      await(state.logout());
      EXPECT_EQ(state.authStatus(), AuthStatus::signedOut);
      EXPECT_FALSE(state.signingOut());
      await(std::move(*running));
      EXPECT_TRUE(waitUntil([&] { return isIdle(state.vpnState()) && !state.busy(); }, 10s));
      EXPECT_TRUE(waitUntil([&] { return QDir(t.temporaryRoot.path()).isEmpty(); }, 5s))
          << QDir(t.temporaryRoot.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ').toStdString();
      EXPECT_TRUE(waitUntil([&] { return childPids(t.before).empty(); }, 5s));
    }
  }
}

}  // namespace
}  // namespace velmor::test
