// The live session and automatic exit switching, with the fake bridge, a stepped clock and real
// loopback listeners as the exits' probe ports.

#include "app_state_support/state_harness.h"

#include "core/ping.h"
#include "core/session_summary.h"
#include "core/singbox_config.h"

#include <QCoro/QCoroTimer>
#include <QSignalSpy>

namespace velmor::test {
namespace {

// A (turkey), B (turkey), C (mideast); mideast measures faster than turkey.
struct ThreeExits {
  ThreeExits()
      : h(profileJson({serverJson("A", "turkey", a.port()), serverJson("B", "turkey", b.port()),
                       serverJson("C", "mideast", c.port())})) {
    AppStateTuning(*h.state).setRegionPing([this](QString, int port) -> QCoro::Task<std::optional<int>> {
      co_return port == c.port() ? 20 : 80;
    });
    await(h.state->measurePings());
    h.state->setRegion("turkey");
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) await(h.state->liveTick());
  }
  QString configVia(const QString& region, const QString& id) const {
    SingboxConfig::Options o;
    o.singleExit = true;
    o.multipath = true;
    o.serverId = id;
    return SingboxConfig::build(region, h.state->profile()->servers, o);
  }

  Listener a, b, c;
  StateHarness h;
};

TEST(AppStateLive, TicksSampleTheExitAndPollCounters) {
  Listener exit;
  StateHarness h(profileJson({serverJson("A", "turkey", exit.port())}));
  h.vpn->setStats(VpnStats{100, 200});
  h.connectNow();
  for (int i = 0; i < 61; ++i) await(h.state->liveTick());
  EXPECT_EQ(h.state->liveSamples().size(), AppState::maxLiveSamples);
  EXPECT_TRUE(std::all_of(h.state->liveSamples().begin(), h.state->liveSamples().end(),
                          [](const std::optional<int>& s) { return s.has_value(); }));
  EXPECT_EQ(AppStateTuning(*h.state).tickCount(), 61);
  EXPECT_EQ(h.vpn->statsCalls(), 20);  // every third tick
  ASSERT_TRUE(h.state->stats());
  EXPECT_EQ(h.state->stats()->downloadBytes, 200u);
}

TEST(AppStateLive, ATickAnnouncesTheLiveSessionAlone) {
  Listener exit;
  StateHarness h(profileJson({serverJson("A", "turkey", exit.port())}));
  h.connectNow();
  QSignalSpy account(h.state.get(), &AppState::accountChanged);
  QSignalSpy connection(h.state.get(), &AppState::connectionChanged);
  QSignalSpy live(h.state.get(), &AppState::liveChanged);
  QSignalSpy pings(h.state.get(), &AppState::pingsChanged);
  QSignalSpy changed(h.state.get(), &AppState::changed);
  await(h.state->liveTick());
  EXPECT_EQ(live.count(), 1);
  EXPECT_EQ(account.count() + connection.count() + pings.count(), 0);
  EXPECT_EQ(changed.count(), 1);

  h.disconnectNow();
  EXPECT_GE(connection.count(), 1);
  EXPECT_EQ(account.count() + pings.count(), 0);
}

TEST(AppStateLive, MissesCountOnlyInARow) {
  Listener exit;
  StateHarness h(profileJson({serverJson("A", "turkey", exit.port()), serverJson("B", "turkey", exit.port())}));
  h.connectNow();
  exit.close();
  await(h.state->liveTick());
  await(h.state->liveTick());
  EXPECT_EQ(AppStateTuning(*h.state).missCount(), 2);
  exit.reopen();
  await(h.state->liveTick());
  EXPECT_EQ(AppStateTuning(*h.state).missCount(), 0);
  ASSERT_EQ(h.state->liveSamples().size(), 3);
  EXPECT_FALSE(h.state->liveSamples()[0]);
  EXPECT_FALSE(h.state->liveSamples()[1]);
  EXPECT_TRUE(h.state->liveSamples()[2]);

  // With automatic switching off, misses only accumulate.
  h.state->setAutoSwitch(false);
  exit.close();
  for (int i = 0; i < 4; ++i) await(h.state->liveTick());
  EXPECT_EQ(AppStateTuning(*h.state).missCount(), 4);
  EXPECT_TRUE(h.vpn->stopCalls().isEmpty());
  EXPECT_EQ(h.state->currentServer()->id, "A");
}

TEST(AppStateLive, SwitchesToTheNextCandidateAndNotAgainWithinAMinute) {
  ThreeExits t;
  AppState& s = *t.h.state;
  t.h.connectNow();
  ASSERT_EQ(s.currentServer()->id, "A");
  t.ticks(1);

  t.a.close();
  t.ticks(2);
  EXPECT_EQ(t.h.vpn->startConfigs().size(), 1);
  const auto switchedAt = t.h.clock.now();
  t.ticks(1);  // the third miss in a row: B shares A's region, so it comes before the faster C
  ASSERT_EQ(t.h.vpn->startConfigs().size(), 2);
  EXPECT_EQ(t.h.vpn->startConfigs()[1], t.configVia("turkey", "B"));
  EXPECT_EQ(t.h.messages->last(), QStringLiteral("مسیر قبلی جواب نمی‌داد؛ خودکار رفتیم روی ") + QStringLiteral("Exit B."));
  EXPECT_EQ(AppStateTuning(s).lastSwitchAt(), switchedAt);
  EXPECT_EQ(AppStateTuning(s).triedServerIds(), QSet<QString>{"A"});
  EXPECT_FALSE(s.lastSession());  // the summary of the time on A went with the reconnect
  ASSERT_TRUE(waitUntil([&] { return s.vpnState() == VpnState::connected; }));
  EXPECT_EQ(s.currentServer()->id, "B");
  EXPECT_EQ(s.liveSamples().size(), 0);

  // B fails too, but the last switch was less than a minute ago.
  t.b.close();
  t.h.clock.advance(30s);
  t.ticks(5);
  EXPECT_EQ(AppStateTuning(s).missCount(), 5);
  EXPECT_EQ(t.h.vpn->startConfigs().size(), 2);
  EXPECT_EQ(s.currentServer()->id, "B");

  // A minute on, the next miss switches, and not back to A, which was given up on.
  t.a.reopen();
  t.h.clock.advance(31s);
  t.ticks(1);
  ASSERT_EQ(t.h.vpn->startConfigs().size(), 3);
  EXPECT_EQ(t.h.vpn->startConfigs()[2], t.configVia("mideast", "C"));
  EXPECT_EQ(AppStateTuning(s).triedServerIds(), (QSet<QString>{"A", "B"}));
  ASSERT_TRUE(waitUntil([&] { return s.vpnState() == VpnState::connected; }));
  EXPECT_EQ(s.currentServer()->id, "C");

  // A connect of the user's own forgets the given-up servers.
  t.h.disconnectNow();
  t.h.connectNow();
  EXPECT_TRUE(AppStateTuning(s).triedServerIds().isEmpty());
}

// The switch runs without a waiter, so the state may go while the new start is still under way.
TEST(AppStateLive, StateDestroyedDuringASwitchIsNotTouchedAgain) {
  ThreeExits t;
  t.h.connectNow();
  FakeVpnBridge::StartScript slow = FakeVpnBridge::connects();
  slow.duration = 100ms;
  t.h.vpn->queueStart(slow);
  t.a.close();
  t.ticks(2);
  auto tick = t.h.state->liveTick();  // the third miss
  ASSERT_TRUE(waitUntil([&] { return t.h.vpn->startConfigs().size() == 2; }));
  EXPECT_FALSE(tick.isReady());

  t.h.state.reset();  // the fake bridge goes with it, and its start ends unfinished
  EXPECT_TRUE(waitUntil([&] { return tick.isReady(); }, 2s));
}

// The user taps connect in the moment between the switch's stop and its new start: the tap does
// nothing, because the switch is busy from its stop to the end of its start.
TEST(AppStateLive, TheUsersConnectDuringASwitchStartsNoSecondTunnel) {
  ThreeExits t;
  AppState& s = *t.h.state;
  t.h.connectNow();
  t.a.close();
  t.ticks(2);
  std::optional<bool> busyInTheGap;
  std::vector<QCoro::Task<>> taps;
  const auto watch = QObject::connect(&s, &AppState::changed, &s, [&] {
    if (busyInTheGap || t.h.vpn->stopCalls().size() != 1 || !isIdle(s.vpnState())) return;
    busyInTheGap = s.busy();
    taps.push_back(s.toggle());
    taps.push_back(s.connect());
  });
  t.ticks(1);  // the third miss: the switch runs to its end
  QObject::disconnect(watch);
  for (auto& tap : taps) await(std::move(tap));
  ASSERT_TRUE(busyInTheGap.has_value()) << "the switch never went idle between its stop and its start";
  EXPECT_TRUE(*busyInTheGap);
  ASSERT_TRUE(waitUntil([&] { return s.vpnState() == VpnState::connected; }));
  EXPECT_EQ(t.h.vpn->startConfigs().size(), 2) << "a second start overlapped the switch's";
  EXPECT_EQ(s.currentServer()->id, "B");
  EXPECT_FALSE(s.busy());
}

// While the switch still probes its candidates the user disconnects and connects again by hand: the
// switch gives up instead of moving the user's new connection.
TEST(AppStateLive, TheUsersOwnReconnectEndsASwitchStillProbing) {
  ThreeExits t;
  AppState& s = *t.h.state;
  const quint16 slowPort = t.b.port();
  auto probingB = std::make_shared<bool>(false);
  AppStateTuning(s).setProbe([slowPort, probingB](QString host, int port) -> QCoro::Task<std::optional<int>> {
    if (port == slowPort) {
      *probingB = true;
      co_await QCoro::sleepFor(300ms);  // B answers, but late
    }
    co_return co_await tcpPing(std::move(host), port, 1, 2s);
  });
  t.h.connectNow();
  t.a.close();
  t.ticks(2);
  auto tick = s.liveTick();  // the third miss: the switch probes B
  ASSERT_TRUE(waitUntil([&] { return *probingB; }));
  t.h.disconnectNow();
  t.h.connectNow();
  ASSERT_EQ(s.currentServer()->id, "A");
  await(std::move(tick));
  EXPECT_EQ(t.h.vpn->startConfigs().size(), 2);  // the first connect and the user's own
  EXPECT_EQ(t.h.vpn->stopCalls(), QList<bool>{false});
  EXPECT_EQ(s.currentServer()->id, "A");
  EXPECT_TRUE(t.h.messages->raised.isEmpty());
  EXPECT_FALSE(AppStateTuning(s).lastSwitchAt());
}

// The old engine takes longer to exit than the switch waits for it: its late `disconnected` comes
// while the new start is under way and must not wipe the new connection's exit.
TEST(AppStateLive, LateDisconnectedOfTheOldEngineKeepsTheNewExit) {
  ThreeExits t;
  AppState& s = *t.h.state;
  t.h.connectNow();
  t.h.vpn->setStopDelay(700ms);  // the switch waits 25 × 20 ms
  t.a.close();
  t.ticks(3);
  ASSERT_EQ(t.h.vpn->startConfigs().size(), 2);
  ASSERT_TRUE(waitUntil([&] { return s.vpnState() == VpnState::connected; }));
  ASSERT_TRUE(s.currentServer());
  EXPECT_EQ(s.currentServer()->id, "B");
  t.ticks(1);
  EXPECT_EQ(s.liveSamples().size(), 1);
  EXPECT_TRUE(s.liveSamples().front());
}

TEST(AppStateLive, StaysWhenNoCandidateAnswers) {
  ThreeExits t;
  AppState& s = *t.h.state;
  t.h.connectNow();
  t.a.close();
  t.b.close();
  t.c.close();
  t.ticks(3);
  EXPECT_EQ(t.h.vpn->startConfigs().size(), 1);
  EXPECT_TRUE(t.h.vpn->stopCalls().isEmpty());
  EXPECT_EQ(s.currentServer()->id, "A");
  EXPECT_TRUE(AppStateTuning(s).triedServerIds().isEmpty());  // A competes again next time
  EXPECT_EQ(AppStateTuning(s).missCount(), 0);
  EXPECT_FALSE(AppStateTuning(s).lastSwitchAt());

  // Three more misses, and now B answers.
  t.b.reopen();
  t.ticks(3);
  EXPECT_EQ(t.h.vpn->startConfigs().size(), 2);
  EXPECT_EQ(t.h.vpn->startConfigs()[1], t.configVia("turkey", "B"));
}

TEST(AppStateLive, NoSwitchOnceEveryServerWasGivenUp) {
  Listener exit;
  StateHarness h(profileJson({serverJson("A", "turkey", exit.port())}));
  h.connectNow();
  exit.close();
  for (int i = 0; i < 4; ++i) await(h.state->liveTick());
  EXPECT_EQ(AppStateTuning(*h.state).triedServerIds(), QSet<QString>{"A"});
  EXPECT_TRUE(h.vpn->stopCalls().isEmpty());
  EXPECT_EQ(h.vpn->startConfigs().size(), 1);
}

TEST(AppStateLive, SessionSummaryOnDisconnect) {
  Listener exit;
  StateHarness h(profileJson({serverJson("A", "turkey", exit.port())}));
  h.connectNow();
  await(h.state->liveTick());
  exit.close();
  await(h.state->liveTick());
  exit.reopen();
  await(h.state->liveTick());
  const QList<std::optional<int>> samples = h.state->liveSamples();
  h.clock.advance(10s);
  h.disconnectNow();
  ASSERT_TRUE(h.state->lastSession());
  EXPECT_EQ(*h.state->lastSession(), SessionSummary::from(samples, 10s));
  EXPECT_EQ(h.state->lastSession()->lossPercent, 33);

  // The next connect clears it; a session that ends before its first tick leaves none.
  h.connectNow();
  EXPECT_FALSE(h.state->lastSession());
  h.clock.advance(1s);
  h.disconnectNow();
  EXPECT_FALSE(h.state->lastSession());

  // Dismissed, and made anew at the next session's end.
  h.connectNow();
  await(h.state->liveTick());
  h.disconnectNow();
  ASSERT_TRUE(h.state->lastSession());
  h.state->dismissSession();
  EXPECT_FALSE(h.state->lastSession());
}

TEST(AppStateLive, ResultAfterTheTunnelWentDownIsDropped) {
  Listener exit;
  StateHarness h(profileJson({serverJson("A", "turkey", exit.port())}));
  AppStateTuning(*h.state).setProbe([](QString, int) -> QCoro::Task<std::optional<int>> {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(100);
    co_await timer;
    co_return 42;
  });
  h.connectNow();
  auto tick = h.state->liveTick();
  EXPECT_TRUE(AppStateTuning(*h.state).ticking());
  await(h.state->liveTick());  // ignored: a tick is running
  h.vpn->emitState(VpnState::error);
  await(std::move(tick));
  EXPECT_FALSE(AppStateTuning(*h.state).ticking());
  EXPECT_TRUE(h.state->liveSamples().isEmpty());
  EXPECT_EQ(AppStateTuning(*h.state).tickCount(), 0);
  EXPECT_FALSE(h.state->lastSession());
}

TEST(AppStateLive, TheTimerDrivesTicks) {
  Listener exit;
  StateHarness h(profileJson({serverJson("A", "turkey", exit.port())}));
  AppState::Timing timing = AppStateTuning(*h.state).timing();
  timing.tickPeriod = 30ms;
  AppStateTuning(*h.state).setTiming(timing);
  h.connectNow();
  ASSERT_TRUE(waitUntil([&] { return AppStateTuning(*h.state).tickCount() >= 3; }));
  h.disconnectNow();
  EXPECT_FALSE(AppStateTuning(*h.state).liveTimer());
  const int ticks = AppStateTuning(*h.state).tickCount();
  QTest::qWait(100);  // more than three periods: no tick may follow
  EXPECT_EQ(AppStateTuning(*h.state).tickCount(), ticks);
}

TEST(AppStateLive, MeasuresEveryRegionAtOnce) {
  Listener turkey;
  quint16 closed = 0;
  {
    Listener gone;
    closed = gone.port();
  }
  StateHarness h(profileJson({serverJson("A", "turkey", turkey.port()), serverJson("B", "turkey", closed),
                              serverJson("C", "mideast", closed)}));
  await(h.state->measurePings());
  ASSERT_EQ(h.state->pings().size(), 2);
  EXPECT_EQ(h.state->pings()[0].region, "turkey");
  EXPECT_TRUE(h.state->pings()[0].ms);  // the region's first server answers
  EXPECT_EQ(h.state->pings()[1], (RegionPing{"mideast", std::nullopt}));
  EXPECT_FALSE(h.state->measuring());
}

// A move whose connect fails is reported as that failure, not as a switch: the platform's sentence,
// and the engine's end soon after the start.
TEST(AppStateLive, AFailedMoveIsReportedAsTheFailure) {
  const QString relayDown = QStringLiteral("ضد لگ راه نیفتاد. یه بار بدون ضد لگ وصل شو.");
  const QString adapter = QStringLiteral("کارت شبکه‌ی مجازی ساخته نشد. ویندوز رو یه بار ری‌استارت کن.");
  FakeVpnBridge::StartScript endsAtOnce;
  endsAtOnce.events = {{{}, VpnEvent{VpnState::connecting, {}}}, {{}, VpnEvent{VpnState::error, adapter}}};
  struct Case {
    FakeVpnBridge::StartScript start;
    QString message;
  };
  for (const Case& c : {Case{FakeVpnBridge::throwsPlatformError("relay", relayDown), relayDown}, Case{endsAtOnce, adapter}}) {
    ThreeExits t;
    AppState& s = *t.h.state;
    t.h.connectNow();
    t.h.vpn->queueStart(c.start);
    t.a.close();
    t.ticks(3);
    ASSERT_EQ(t.h.vpn->startConfigs().size(), 2);
    EXPECT_EQ(s.vpnState(), VpnState::error);
    EXPECT_EQ(t.h.messages->last(), c.message);
    EXPECT_FALSE(s.busy());
  }
}

// The summary covers the whole session, although the graph keeps only its last 60 samples: 90
// lost probes, then 60 answered ones, are a loss of 60 per cent.
TEST(AppStateLive, SessionSummaryCoversTheWholeSession) {
  StateHarness h(profileJson({serverJson("A", "turkey", 1)}));
  h.state->setAutoSwitch(false);
  auto answered = std::make_shared<int>(0);
  AppStateTuning(*h.state).setProbe([answered](QString, int) -> QCoro::Task<std::optional<int>> {
    if (*answered < 0) co_return std::nullopt;
    co_return 40 + (*answered)++ % 2 * 10;  // 40, 50, 40, ...: a jitter of 10
  });
  h.connectNow();
  *answered = -1;
  for (int i = 0; i < 90; ++i) await(h.state->liveTick());
  *answered = 0;
  for (int i = 0; i < 60; ++i) await(h.state->liveTick());
  ASSERT_EQ(h.state->liveSamples().size(), AppState::maxLiveSamples);
  h.clock.advance(300s);
  h.disconnectNow();
  ASSERT_TRUE(h.state->lastSession());
  EXPECT_EQ(*h.state->lastSession(), (SessionSummary{300s, 45, 10, 60, std::nullopt}));
}

}  // namespace
}  // namespace velmor::test
