// Connection control of the application state against the scriptable fake bridge: the document a
// connect builds, the busy guard, mirroring of the controller's events and the user's messages.

#include "app_state_support/state_harness.h"

#include "core/singbox_config.h"
#include "core/windows_vpn.h"
#include "memory_store.h"

#include <QSignalSpy>

namespace velmor::test {
namespace {

// Runs AppState through connects, disconnects and settings changes, with a scripted bridge in
// place of the real tunnel. Most tests build a harness, queue a start script or emit an event,
// call the state as the interface would, then compare state, messages and the calls the bridge
// recorded. Bridge events arrive through the event loop, so a finished await() does not mean the
// state has settled; waitUntil() covers that gap. Two tests exercise the fake bridge alone, since
// the others lean on its queued, ordered delivery. The shared profile has four servers in three
// regions, turkey first.
Json threeRegions(int probePort = 1) {
  return profileJson({serverJson("tr-1", "turkey", probePort, true), serverJson("tr-2", "turkey", probePort),
                      serverJson("me-1", "mideast", probePort), serverJson("de-1", "germany", probePort)});
}

TEST(AppStateCreate, ProductStateStartsAtTheInitialValues) {
  // Construction alone touches no store, network or process.
  const std::unique_ptr<AppState> s = AppState::create(std::make_shared<MemoryStore>());
  // The cast gives null for any other bridge type, so this pins which implementation create()
  // wires in when no fake is supplied.
  EXPECT_NE(dynamic_cast<WindowsVpn*>(&AppStateTuning(*s).vpn()), nullptr);
  EXPECT_EQ(s->authStatus(), AuthStatus::loading);
  EXPECT_EQ(s->vpnState(), VpnState::disconnected);
  EXPECT_EQ(s->regionChoice(), "auto");
  EXPECT_TRUE(s->antiLag());
  EXPECT_TRUE(s->autoSwitch());
  EXPECT_FALSE(s->busy());
  EXPECT_FALSE(s->profile());
  EXPECT_FALSE(AppStateTuning(*s).liveTimer());
  EXPECT_TRUE(s->pings().isEmpty());
  EXPECT_EQ(AppStateTuning(*s).timing().tickPeriod, 2s);
  // Holds with no profile loaded: a region is reported even before there is a list to choose from.
  EXPECT_EQ(s->effectiveRegion(), "turkey");
  // Intervals are timed on the steady clock, which a change of the wall clock does not move.
  const auto before = std::chrono::steady_clock::now();
  const AppState::TimePoint now = s->now();
  // Bracketing now() between two readings works because the steady clock does not run backwards.
  // The comparison also compiles only if TimePoint belongs to that same clock.
  EXPECT_LE(before, now);
  EXPECT_LE(now, std::chrono::steady_clock::now());
}

// One row of the table: `arrange` changes the state before the connect, the next four values are
// what the builder should have been given, and `currentServer` is the id the state should then
// report.
struct BuildCase {
  const char* label;
  std::function<void(AppState&)> arrange;
  QString region;
  bool singleExit;
  bool multipath;
  std::optional<QString> serverId;
  QString currentServer;
};

TEST(AppStateConnect, BuildsTheDocumentFromTheChoices) {
  const std::vector<BuildCase> cases = {
      {"automatic, fastest region by ping",
       [](AppState& s) {
         // The counter sits behind a shared pointer because std::function may copy the lambda, and
         // all copies must count together. Calls 0, 1 and 2 return 80, 60 and 90, so the second
         // region, mideast, is fastest and its server me-1 is expected. This relies on one ping
         // per region, asked in region order.
         AppStateTuning(s).setRegionPing([n = std::make_shared<int>(0)](QString, int) -> QCoro::Task<std::optional<int>> {
           // turkey, mideast, germany in region order
           const int values[] = {80, 60, 90};
           co_return values[(*n)++ % 3];
         });
         await(s.measurePings());
       },
       "mideast", false, true, std::nullopt, "me-1"},
      {"region chosen by the user",
       [](AppState& s) { s.setRegion("germany"); }, "germany", true, true, std::nullopt, "de-1"},
      {"pinned route",
       [](AppState& s) { s.pinRoute(*s.serverFor("turkey", QStringLiteral("tr-2"))); },
       "turkey", true, true, QStringLiteral("tr-2"), "tr-2"},
      {"anti-lag off", [](AppState& s) { s.setAntiLag(false); }, "turkey", false, false, std::nullopt, "tr-1"},
  };
  // Across the rows, singleExit is true only where the user named a region or a route, and
  // multipath is false only where anti-lag is off.
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A new harness for each row keeps one row's region, pin or ping function out of the next.
    StateHarness h(threeRegions());
    c.arrange(*h.state);
    await(h.state->toggle());
    ASSERT_EQ(h.vpn->startConfigs().size(), 1);
    SingboxConfig::Options options;
    options.singleExit = c.singleExit;
    options.gamesOnly = false;
    options.multipath = c.multipath;
    options.serverId = c.serverId;
    // The expected text comes from the same builder, so this proves which choices reach it, not
    // that the document itself is right.
    EXPECT_EQ(h.vpn->startConfigs().front(), SingboxConfig::build(c.region, h.state->profile()->servers, options));
    ASSERT_TRUE(h.state->currentServer());
    EXPECT_EQ(h.state->currentServer()->id, c.currentServer);
  }
}

TEST(AppStateConnect, MirrorsTheControllersEvents) {
  StateHarness h(threeRegions());
  QList<std::pair<VpnState, bool>> seen;  // state and busy at every announcement
  QObject::connect(h.state.get(), &AppState::changed, [&] { seen.append({h.state->vpnState(), h.state->busy()}); });
  // The delay holds `connected` back for 50 ms after the start, which leaves time to observe
  // `connecting` once toggle() has returned.
  h.vpn->queueStart(FakeVpnBridge::connects(50ms));

  await(h.state->toggle());
  EXPECT_EQ(h.state->vpnState(), VpnState::connecting);
  // Busy ends when the start call returns, not when the tunnel is up; from here on only the state
  // says that a connect is in progress.
  EXPECT_FALSE(h.state->busy());
  EXPECT_FALSE(h.state->connectedAt());
  ASSERT_TRUE(waitUntil([&] { return h.state->vpnState() == VpnState::connected; }));
  // Exact equality is possible because the state reads the harness clock, which this test moves
  // only through advance(); hence also exactly 83 s below.
  EXPECT_EQ(h.state->connectedAt(), h.clock.now());
  h.clock.advance(83s);
  EXPECT_EQ(h.state->connectedFor(), 83s);
  ASSERT_TRUE(AppStateTuning(*h.state).liveTimer());
  EXPECT_TRUE(AppStateTuning(*h.state).liveTimer()->isActive());
  // The very first announcement already carries both the new state and the busy flag, so a
  // listener does not see one without the other.
  EXPECT_EQ(seen.front(), std::pair(VpnState::connecting, true));

  h.disconnectNow();
  EXPECT_FALSE(h.state->connectedAt());
  EXPECT_FALSE(h.state->currentServer());
  EXPECT_FALSE(AppStateTuning(*h.state).liveTimer());
  // `false` is the quiet argument: a disconnect asked for by the user lets the bridge publish its
  // `disconnected` event.
  EXPECT_EQ(h.vpn->stopCalls(), QList<bool>{false});
  EXPECT_TRUE(seen.contains(std::pair(VpnState::disconnecting, false)));
  EXPECT_TRUE(h.messages->raised.isEmpty());
}

TEST(AppStateConnect, BusyGuardAndToggleByState) {
  StateHarness h(threeRegions());
  FakeVpnBridge::StartScript slow = FakeVpnBridge::connects(0ms);
  // `duration` is how long start() itself runs, unlike the delay given to connects(), which
  // postpones the event. The 200 ms keep the state busy while the calls below are tried.
  slow.duration = 200ms;
  h.vpn->queueStart(slow);
  // Not awaited on purpose: the task runs at once up to its first suspension, so busy() is already
  // true on the next line.
  auto first = h.state->toggle();
  EXPECT_TRUE(h.state->busy());
  await(h.state->toggle());  // ignored while busy
  await(h.state->login(QStringLiteral("code-123456")));  // so is a sign-in
  await(std::move(first));
  EXPECT_EQ(h.vpn->startConfigs().size(), 1);
  ASSERT_TRUE(waitUntil([&] { return h.state->vpnState() == VpnState::connected; }));

  // While disconnecting, toggling does nothing.
  h.vpn->setStopDelay(300ms);
  await(h.state->toggle());
  ASSERT_TRUE(waitUntil([&] { return h.state->vpnState() == VpnState::disconnecting; }));
  await(h.state->toggle());
  EXPECT_EQ(h.vpn->stopCalls().size(), 1);
  EXPECT_EQ(h.vpn->startConfigs().size(), 1);
  ASSERT_TRUE(waitUntil([&] { return h.state->vpnState() == VpnState::disconnected; }));

  // In error, toggling connects again.
  h.vpn->emitState(VpnState::error);
  ASSERT_TRUE(waitUntil([&] { return h.state->vpnState() == VpnState::error; }));
  h.connectNow();
  // One start from the beginning and one from the error state; the toggles made while busy or
  // disconnecting added none.
  EXPECT_EQ(h.vpn->startConfigs().size(), 2);
}

TEST(AppStateConnect, DisconnectWhileConnecting) {
  StateHarness h(threeRegions());
  h.vpn->queueStart(FakeVpnBridge::connects(300ms));
  await(h.state->toggle());
  ASSERT_EQ(h.state->vpnState(), VpnState::connecting);
  await(h.state->toggle());
  EXPECT_EQ(h.vpn->stopCalls(), QList<bool>{false});
  ASSERT_TRUE(waitUntil([&] { return h.state->vpnState() == VpnState::disconnected; }));
  // Waiting 400 ms outlasts the 300 ms delay of the scripted `connected`, so an event that
  // survived the stop would have shown up by now.
  QTest::qWait(400);  // the start's own `connected` never comes
  EXPECT_EQ(h.state->vpnState(), VpnState::disconnected);
  EXPECT_FALSE(AppStateTuning(*h.state).liveTimer());
  // A session is recorded only once a tunnel was up, and this one was stopped before that.
  EXPECT_FALSE(h.state->lastSession());
}

TEST(FakeVpnBridge, DeliversScriptedEventsQueuedAndInOrder) {
  FakeVpnBridge fake;
  QList<VpnEvent> seen;
  QObject::connect(&fake, &VpnBridge::stateChanged, [&](const VpnEvent& e) { seen.append(e); });
  FakeVpnBridge::StartScript script;
  // Both events have zero delay, so nothing but the script's own order can put `connecting` ahead
  // of `error`.
  script.events = {{0ms, {VpnState::connecting, {}}}, {0ms, {VpnState::error, QStringLiteral("late")}}};
  fake.queueStart(script);
  EXPECT_TRUE(await(fake.start(QStringLiteral("{}"))));
  EXPECT_TRUE(seen.isEmpty());  // nothing runs inside the publisher
  ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen, (QList<VpnEvent>{{VpnState::connecting, {}}, {VpnState::error, QStringLiteral("late")}}));
  EXPECT_FALSE(fake.tunnelUp());

  seen.clear();
  await(fake.stop(true));  // quiet and nothing up: no event
  // A stop that is not quiet publishes `disconnected` even when no tunnel is up.
  await(fake.stop());
  ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }));
  EXPECT_EQ(seen, (QList<VpnEvent>{{VpnState::disconnected, {}}}));
  EXPECT_EQ(fake.startConfigs(), QList<QString>{"{}"});
  EXPECT_EQ(fake.stopCalls(), (QList<bool>{true, false}));
  EXPECT_FALSE(await(fake.stats()));
}

TEST(FakeVpnBridge, ASubscriberGetsOnlyWhatIsPublishedAfterItSubscribed) {
  FakeVpnBridge fake;
  QList<VpnEvent> early;
  QList<VpnEvent> late;
  QObject context;
  fake.subscribe(&context, [&](const VpnEvent& e) { early.append(e); });
  fake.emitState(VpnState::connected);
  // Published, not yet delivered: the newcomer must not see it.
  fake.subscribe(&context, [&](const VpnEvent& e) { late.append(e); });
  // Waiting for the first event to reach `early` before emitting the second gives a wrong delivery
  // to `late` the chance to happen and be caught below.
  ASSERT_TRUE(waitUntil([&] { return early.size() == 1; }));
  fake.emitState(VpnState::error, QStringLiteral("gone"));
  ASSERT_TRUE(waitUntil([&] { return early.size() == 2; }));
  EXPECT_EQ(early, (QList<VpnEvent>{{VpnState::connected, {}}, {VpnState::error, QStringLiteral("gone")}}));
  EXPECT_EQ(late, (QList<VpnEvent>{{VpnState::error, QStringLiteral("gone")}}));
}

// Pairs a failing start with the state it must leave behind and the one sentence the user must be
// told.
struct FailureCase {
  const char* label;
  FakeVpnBridge::StartScript script;
  VpnState state;
  QString message;
};

TEST(AppStateConnect, StartFailuresBecomeMessages) {
  // A refusal leaves the state disconnected, while a thrown failure leaves it in error. A platform
  // error's own sentence is passed on as it is; an empty one falls back to the general sentence,
  // as any other exception does.
  const std::vector<FailureCase> cases = {
      {"platform refused", FakeVpnBridge::refuses(), VpnState::disconnected, QStringLiteral("برای اتصال باید اجازه‌ی VPN رو بدی.")},
      {"platform error with its sentence", FakeVpnBridge::throwsPlatformError("relay", QStringLiteral("ضد لگ راه نیفتاد. یه بار بدون ضد لگ وصل شو.")),
       VpnState::error, QStringLiteral("ضد لگ راه نیفتاد. یه بار بدون ضد لگ وصل شو.")},
      {"platform error without a sentence", FakeVpnBridge::throwsPlatformError("engine", {}), VpnState::error,
       QStringLiteral("اتصال برقرار نشد. دوباره امتحان کن.")},
      {"any other failure", FakeVpnBridge::throwsOther(), VpnState::error, QStringLiteral("اتصال برقرار نشد. دوباره امتحان کن.")},
  };
  // The controller's own `connecting` is delivered while it works, or still queued when it fails
  // at once; either way the outcome is what stays.
  for (const auto duration : {20ms, 0ms}) {
    for (const FailureCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.label << ", failing after " << duration.count() << " ms");
      StateHarness h(threeRegions());
      // Copied because the table row is const and serves both durations.
      FakeVpnBridge::StartScript script = c.script;
      script.duration = duration;
      h.vpn->queueStart(script);
      // Attached before the toggle, since the message may be raised before toggle() returns.
      QSignalSpy raised(h.state.get(), &AppState::messageRaised);
      await(h.state->toggle());
      QTest::qWait(20);  // what the controller published must not change the outcome afterwards
      EXPECT_EQ(h.state->vpnState(), c.state);
      // Told once, however many announcements followed.
      ASSERT_EQ(raised.count(), 1);
      EXPECT_EQ(raised.first().first().toString(), c.message);
      EXPECT_FALSE(h.state->busy());
    }
  }
}

TEST(AppStateConnect, ChecksBeforeStarting) {
  {
    // The profile is present but lists no servers, which is a different case from having no
    // profile, tested in the next block with its own sentence.
    StateHarness h(profileJson({}));
    QSignalSpy raised(h.state.get(), &AppState::messageRaised);
    await(h.state->toggle());
    EXPECT_EQ(h.messages->last(), QStringLiteral("هنوز سروری برای اشتراکت فعال نشده. به پشتیبانی پیام بده."));
    // An event, not a field: the same sentence again is told again.
    await(h.state->toggle());
    EXPECT_EQ(raised.count(), 2);
    EXPECT_EQ(h.state->vpnState(), VpnState::disconnected);
    EXPECT_EQ(h.state->effectiveRegion(), "turkey");
  }
  {
    StateHarness h(profileJson({}));
    await(h.state->logout());
    // Discards whatever the logout raised, so that the list compared below holds only what
    // connect() says.
    h.messages->take();
    await(h.state->connect());
    EXPECT_EQ(h.messages->take(), QStringList{QStringLiteral("اطلاعات اشتراک هنوز نرسیده. صفحه رو بکش پایین تا به‌روز بشه.")});
    EXPECT_EQ(h.state->vpnState(), VpnState::disconnected);
    EXPECT_TRUE(h.vpn->startConfigs().isEmpty());
  }
}

TEST(AppStateConnect, TunnelEndingByItselfShowsItsMessage) {
  StateHarness h(threeRegions());
  h.connectNow();
  // No text comes with this error, so the state supplies its own sentence; the second emit below
  // carries one, and that is shown instead.
  h.vpn->emitState(VpnState::error);
  ASSERT_TRUE(waitUntil([&] { return h.state->vpnState() == VpnState::error; }));
  EXPECT_EQ(h.messages->last(), QStringLiteral("اتصال قطع شد. دوباره وصل شو."));
  EXPECT_FALSE(h.state->currentServer());
  EXPECT_FALSE(AppStateTuning(*h.state).liveTimer());

  h.connectNow();
  h.vpn->emitState(VpnState::error, QStringLiteral("اپ رو با «Run as administrator» باز کن."));
  ASSERT_TRUE(waitUntil([&] { return h.state->vpnState() == VpnState::error; }));
  EXPECT_EQ(h.messages->last(), QStringLiteral("اپ رو با «Run as administrator» باز کن."));
}

TEST(AppStateConnect, RepeatedConnectedKeepsTheLiveSession) {
  // Gives the servers a probe port that something listens on, in place of the default 1, so the
  // live tick has an exit to reach.
  Listener exit;
  StateHarness h(threeRegions(exit.port()));
  h.connectNow();
  const QTimer* timer = AppStateTuning(*h.state).liveTimer();
  const auto since = *h.state->connectedAt();
  await(h.state->liveTick());
  // Moves time on so that a session wrongly restarted by the second `connected` would show a start
  // 5 s later than `since`.
  h.clock.advance(5s);
  QSignalSpy announced(h.state.get(), &AppState::changed);
  h.vpn->emitState(VpnState::connected);
  ASSERT_TRUE(waitUntil([&] { return announced.count() > 0; }));
  EXPECT_EQ(AppStateTuning(*h.state).liveTimer(), timer);
  EXPECT_EQ(h.state->connectedAt(), since);
  EXPECT_EQ(h.state->liveSamples().size(), 1);
}

TEST(AppStateConnect, SettingsChangeOnlyWhenIdle) {
  StateHarness h(threeRegions());
  const ServerNode me = *h.state->serverFor("mideast", std::nullopt);
  h.connectNow();
  QSignalSpy spy(h.state.get(), &AppState::changed);
  h.state->setRegion("germany");
  h.state->setAntiLag(false);
  h.state->pinRoute(me);
  // Refused changes are silent: no announcement goes out, so the single one counted below belongs
  // to setAutoSwitch().
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(h.state->regionChoice(), "auto");
  EXPECT_TRUE(h.state->antiLag());
  EXPECT_FALSE(h.state->pinnedServerId());
  h.state->setAutoSwitch(false);  // allowed in every state
  EXPECT_FALSE(h.state->autoSwitch());
  EXPECT_EQ(spy.count(), 1);
  h.disconnectNow();

  h.state->setRegion("atlantis");  // not a region of the profile
  EXPECT_EQ(h.state->regionChoice(), "auto");
  h.state->pinRoute(me);
  EXPECT_EQ(h.state->pinnedServerId(), "me-1");
  // Pinning a route also moves the region choice to that server's region, and clearing the pin
  // further down returns it to "auto".
  EXPECT_EQ(h.state->regionChoice(), "mideast");
  EXPECT_EQ(h.state->pinnedServer(), me);
  h.connectNow();
  // Ignored while connected, like the other route settings.
  h.state->clearPinnedRoute();
  EXPECT_EQ(h.state->pinnedServerId(), "me-1");
  h.disconnectNow();
  h.state->clearPinnedRoute();
  EXPECT_FALSE(h.state->pinnedServerId());
  EXPECT_EQ(h.state->regionChoice(), "auto");

  h.state->setAntiLag(false);
  // The write to the store may finish after the setter returns, hence the wait. The auto-switch
  // value was set earlier in the test, so it is read without one.
  EXPECT_TRUE(waitUntil([&] { return h.kv->get("pref_anti_lag") == "0"; }));
  EXPECT_EQ(h.kv->get("pref_auto_switch"), "0");

  const QList<RouteResult> results = {RouteResult(me, {40, 42}, 2, QStringLiteral("TR"))};
  h.state->saveRouteResults(results);
  EXPECT_EQ(h.state->routeResults(), results);
}

TEST(AppStateConnect, DerivedValues) {
  StateHarness h(threeRegions());
  // Four servers give three regions: turkey appears once although two servers share it, and the
  // order follows the profile.
  EXPECT_EQ(h.state->regions(), (QStringList{"turkey", "mideast", "germany"}));
  EXPECT_TRUE(h.state->antiLagAvailable());
  EXPECT_EQ(h.state->effectiveRegion(), "turkey");  // nothing measured: the first region

  // serverFor: the id within the region, else the region's first, else the profile's first.
  EXPECT_EQ(h.state->serverFor("turkey", QStringLiteral("tr-2"))->id, "tr-2");
  // tr-2 exists but lies in turkey, so asking for it within mideast falls back to me-1, the first
  // server there.
  EXPECT_EQ(h.state->serverFor("mideast", QStringLiteral("tr-2"))->id, "me-1");
  EXPECT_EQ(h.state->serverFor("iran", std::nullopt)->id, "tr-1");

  // Equal pings: the region that comes first wins; an unknown ping never wins.
  AppStateTuning(*h.state).setRegionPing([](QString, int) -> QCoro::Task<std::optional<int>> { co_return 50; });
  await(h.state->measurePings());
  EXPECT_EQ(h.state->effectiveRegion(), "turkey");
  // Only the third call, with the counter at 2, returns a value. Germany therefore wins with 10
  // although it comes last, because the two regions before it have no ping.
  AppStateTuning(*h.state).setRegionPing([n = std::make_shared<int>(0)](QString, int) -> QCoro::Task<std::optional<int>> {
    co_return (*n)++ == 2 ? std::optional<int>(10) : std::nullopt;
  });
  await(h.state->measurePings());
  EXPECT_EQ(h.state->effectiveRegion(), "germany");

  // The only server here lacks the `true` that tr-1 gets in the shared profile, and anti-lag is
  // then not offered.
  StateHarness plain(profileJson({serverJson("a", "turkey", 1)}));
  EXPECT_FALSE(plain.state->antiLagAvailable());
}

}  // namespace
}  // namespace velmor::test
