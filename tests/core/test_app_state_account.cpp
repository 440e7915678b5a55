// Start-up, sign-in, refresh, sign-out and preferences of the application state, against the HTTPS
// test backend (certificates made at test time) and the in-memory store.

#include "app_state_support/state_harness.h"

#include "backend/test_backend.h"

#include "core/wakeup.h"


namespace velmor::test {
namespace {

// The two differ in name and in the number of regions. Ping rounds are counted per region, so kOld
// stands for one probe and kNew for two in the tests below.
const Json kOld = profileJson({serverJson("tr-1", "turkey", 1)}, "Old");
const Json kNew = profileJson({serverJson("tr-1", "turkey", 1), serverJson("me-1", "mideast", 1)}, "New");

// A snapshot of what an observer could have shown after one change notification.
struct Shown {
  AuthStatus auth;
  std::optional<QString> profileName;
};

// A state whose backend is the test backend with `script`, or an address where nothing listens.
struct Account {
  explicit Account(const Json& script, bool reachable = true) {
    backend.setScript(script);
    // Started even when the state gets a dead address, so that the record of requests can be read
    // either way. It also has to come before baseAddress(), which depends on the port in use.
    backend.start();
    ApiSettings settings;
    settings.baseAddress = reachable ? backend.baseAddress()
                                     : QStringLiteral("https://127.0.0.1:%1").arg(unusedPort());
    settings.roots = sharedTestCerts().caRoots();
    settings.timeout = 10s;
    settings.connectTimeout = 10s;
    api = settings;
  }

  // Builds the state on the store's current contents and runs start-up.
  void start() {
    // Destroys the earlier state first, as ending the program would. The store, the clock and the
    // backend belong to the fixture and carry over, which is what makes a second call act as a
    // restart.
    state.reset();
    shown.clear();
    auto fake = std::make_unique<FakeVpnBridge>();
    // Taken before the bridge is moved into the state, which owns it from then on. The pointer is
    // good until the next start replaces that state.
    vpn = fake.get();
    state = std::make_unique<AppState>(std::make_unique<ApiClient>(api), std::make_unique<SecureStore>(kv),
                                       std::move(fake), clock.clock());
    // Connected before init() so that the first screen is recorded, even if a refresh replaces it
    // before init() ends.
    QObject::connect(state.get(), &AppState::changed, [this] {
      std::optional<QString> name;
      if (state->profile()) name = state->profile()->name;
      shown.push_back({state->authStatus(), name});
    });
    // The probe and the timing have to be in place before init(), because start-up already begins
    // a ping round and sets up the stale check.
    AppStateTuning(*state).setRegionPing(regionPing);
    AppState::Timing timing;
    timing.tickPeriod = 1h;  // ticks are driven by the tests
    timing.settleInterval = 20ms;
    timing.staleCheckPeriod = staleCheckPeriod;
    AppStateTuning(*state).setTiming(timing);
    // Created before init(), so the sentences raised during start-up are in the log too.
    messages = std::make_unique<MessageLog>(*state);
    await(state->init());
  }

  std::optional<QString> stored(const QString& key) { return kv->get(key); }
  void put(const QString& key, const QString& value) { kv->put(key, value); }
  // Filters copies of the recorded requests by path, so that tests can count calls to one endpoint
  // while others are made alongside.
  std::vector<RecordedRequest> requestsTo(const std::string& path) const {
    std::vector<RecordedRequest> out;
    for (const RecordedRequest& r : backend.requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }
  // The first screen after the splash.
  Shown firstShown() const {
    // Skips the snapshots taken while loading. If nothing else was ever shown, the result says
    // loading, which makes a comparison with an expected screen fail.
    for (const Shown& s : shown) {
      if (s.auth != AuthStatus::loading) return s;
    }
    return {AuthStatus::loading, std::nullopt};
  }

  // Answers 30 at once without opening a socket, so the probe ports in the profiles do not matter
  // for region pings. A test that needs to hold or count probes replaces it before calling
  // start().
  AppState::Probe regionPing = [](QString, int) -> QCoro::Task<std::optional<int>> { co_return 30; };
  std::chrono::milliseconds staleCheckPeriod = AppState::profileRefreshInterval;
  TestBackend backend;
  ApiSettings api;
  // Shared with each state's SecureStore. Keeping a reference here lets tests read and alter the
  // entries directly, past the simulated failures.
  std::shared_ptr<TestStore> kv = std::make_shared<TestStore>();
  SteppedClock clock;
  FakeVpnBridge* vpn = nullptr;
  std::unique_ptr<AppState> state;
  // The sentences raised since the last start.
  std::unique_ptr<MessageLog> messages;
  std::vector<Shown> shown;
};

Json answer(int status, Json body) { return {{"status", status}, {"body", std::move(body)}}; }

// Describes one start: what the backend answers and the store holds, then the first screen, the
// state after init() and what is left in the store.
struct StartUpRow {
  const char* label;
  Json script;
  bool reachable = true;
  std::optional<QString> session;
  std::optional<QString> profileText;
  QSet<QString> failReads;
  // expected
  Shown first;
  AuthStatus auth;
  std::optional<QString> profileName;
  std::optional<QString> message;
  // Applies to the session and the stored profile together: a start keeps both or removes both.
  bool accountKept;
  // True only where the backend rejects the session.
  bool tunnelStopped = false;
};

TEST(AppStateStartUp, EachWayAStartCanGo) {
  const QString stored = text(kOld);
  const QString session = QStringLiteral("s-1");
  // The rows separate three kinds of trouble. An unreadable store removes the account without a
  // sentence. A damaged stored profile keeps the session, shows the shell without a profile and is
  // repaired by the refresh. A failed refresh keeps the old profile and raises a sentence: the
  // client's own for a 503, the state's general one for a 500 whose message is the number 7, since
  // that error is no ApiException.
  const std::vector<StartUpRow> rows = {
      {"first start: no session, no request", {}, true, {}, {}, {},
       {AuthStatus::signedOut, {}}, AuthStatus::signedOut, {}, {}, false},
      {"store unreadable: account deleted", {}, true, session, stored, {"profile_json"},
       {AuthStatus::signedOut, {}}, AuthStatus::signedOut, {}, {}, false},
      {"stored profile not JSON", {{"profile", answer(200, kNew)}}, true, session, QStringLiteral("{oops"), {},
       {AuthStatus::signedIn, {}}, AuthStatus::signedIn, QStringLiteral("New"), {}, true},
      {"stored profile not an object", {{"profile", answer(200, kNew)}}, true, session, QStringLiteral("[1]"), {},
       {AuthStatus::signedIn, {}}, AuthStatus::signedIn, QStringLiteral("New"), {}, true},
      {"stored profile does not parse", {{"profile", answer(200, kNew)}}, true, session,
       QStringLiteral("{\"servers\":5}"), {}, {AuthStatus::signedIn, {}}, AuthStatus::signedIn,
       QStringLiteral("New"), {}, true},
      {"stored profile shown, then refreshed", {{"profile", answer(200, kNew)}}, true, session, stored, {},
       {AuthStatus::signedIn, QStringLiteral("Old")}, AuthStatus::signedIn, QStringLiteral("New"), {}, true},
      {"refresh fails, session still valid", {{"profile", answer(503, Json::object())}}, true, session, stored, {},
       {AuthStatus::signedIn, QStringLiteral("Old")}, AuthStatus::signedIn, QStringLiteral("Old"),
       QStringLiteral("سرور جواب نداد. کمی بعد دوباره امتحان کن."), true},
      {"no network", {}, false, session, stored, {}, {AuthStatus::signedIn, QStringLiteral("Old")},
       AuthStatus::signedIn, QStringLiteral("Old"), QStringLiteral("به سرور وصل نشد. اینترنتت رو چک کن."), true},
      {"refresh fails otherwise", {{"profile", answer(500, {{"message", 7}})}}, true, session, stored, {},
       {AuthStatus::signedIn, QStringLiteral("Old")}, AuthStatus::signedIn, QStringLiteral("Old"),
       QStringLiteral("به‌روزرسانی انجام نشد. کمی بعد دوباره امتحان کن."), true},
      {"session rejected", {{"profile", answer(401, Json::object())}}, true, session, stored, {},
       {AuthStatus::signedIn, QStringLiteral("Old")}, AuthStatus::signedOut, {}, QStringLiteral("ورودت منقضی شده. دوباره کد اشتراک رو وارد کن."), false, true},
  };
  for (const StartUpRow& row : rows) {
    SCOPED_TRACE(row.label);
    Account a(row.script, row.reachable);
    // The device id and one preference are present in every row, so the checks at the end can show
    // that they outlive the removal of an account.
    a.put("device_id", "0123456789abcdef0123456789abcdef");
    a.put("pref_anti_lag", "0");
    if (row.session) a.put("session", *row.session);
    if (row.profileText) a.put("profile_json", *row.profileText);
    // Set only after the entries are in place. The checks below read through get(), which ignores
    // this set, so they see what is really stored even in the row where reading fails.
    a.kv->failReads = row.failReads;
    a.start();

    EXPECT_EQ(a.firstShown().auth, row.first.auth);
    EXPECT_EQ(a.firstShown().profileName, row.first.profileName);
    EXPECT_EQ(a.state->authStatus(), row.auth);
    EXPECT_EQ(a.state->profile() ? std::optional(a.state->profile()->name) : std::nullopt, row.profileName);
    EXPECT_EQ(a.messages->last(), row.message);
    EXPECT_EQ(a.stored("session").has_value(), row.accountKept);
    EXPECT_EQ(a.stored("profile_json").has_value(), row.accountKept);
    if (row.accountKept && a.state->profile()) {  // memory and store agree
      EXPECT_EQ(Profile::fromJson(Json::parse(a.stored("profile_json")->toStdString())), *a.state->profile());
    }
    // A rejected session stops the tunnel even though this run never started it. The other starts
    // leave the bridge alone, including those that end signed out.
    EXPECT_EQ(a.vpn->stopCalls().size(), row.tunnelStopped ? 1 : 0);
    // What survives a sign-out.
    EXPECT_EQ(a.stored("device_id"), "0123456789abcdef0123456789abcdef");
    EXPECT_FALSE(a.state->antiLag());
    if (!row.session) {
      EXPECT_TRUE(a.backend.requests().empty());
    }
    // Limited to rows where a new profile arrived. The round runs on after init() has returned,
    // hence the wait.
    if (row.auth == AuthStatus::signedIn && row.profileName == "New") {
      ASSERT_TRUE(waitUntil([&] { return !a.state->pings().isEmpty(); }));  // a refresh measures pings
    }
  }
}

TEST(AppStateStartUp, WhollyUnavailableStoreStartsSignedOut) {
  Account a({});
  a.put("session", "s-1");
  // Unlike the row with one unreadable entry, every read fails here, the preferences included. The
  // state must fall back to its defaults, with anti-lag on, and stay silent.
  a.kv->failReads = {"session", "profile_json", "pref_anti_lag", "pref_auto_switch", "device_id"};
  a.start();
  EXPECT_EQ(a.state->authStatus(), AuthStatus::signedOut);
  EXPECT_TRUE(a.messages->raised.isEmpty());
  EXPECT_TRUE(a.state->antiLag());
  EXPECT_TRUE(a.backend.requests().empty());
}

struct LoginRow {
  const char* label;
  Json script;
  QSet<QString> failWrites;
  AuthStatus auth;
  std::optional<QString> message;
  // Can be true although the sign-in failed: the session is written before the profile is
  // requested.
  bool sessionStored;
};

TEST(AppStateAccount, SignIn) {
  const Json signedIn = {{"session", "s-new"}};
  // In the 429 row the body says "busy", yet the client's own sentence is expected. The 500 row
  // and the unwritable device id both end in the general sign-in sentence, since neither error
  // brings a sentence meant for the user.
  const std::vector<LoginRow> rows = {
      {"success", {{"login", answer(200, signedIn)}, {"profile", answer(200, kNew)}}, {}, AuthStatus::signedIn, {},
       true},
      {"backend's message", {{"login", answer(429, {{"message", "busy"}})}}, {}, AuthStatus::signedOut,
       QStringLiteral("تلاش زیاد بود. چند دقیقه بعد دوباره امتحان کن."), false},
      {"not the backend's sentence", {{"login", answer(500, {{"message", 7}})}}, {}, AuthStatus::signedOut,
       QStringLiteral("ورود انجام نشد. دوباره امتحان کن."), false},
      {"device id cannot be stored", {{"login", answer(200, signedIn)}}, {"device_id"}, AuthStatus::signedOut,
       QStringLiteral("ورود انجام نشد. دوباره امتحان کن."), false},
      {"profile request fails after sign-in", {{"login", answer(200, signedIn)}, {"profile", answer(502, {})}}, {},
       AuthStatus::signedOut, QStringLiteral("سرور جواب نداد. کمی بعد دوباره امتحان کن."), true},
  };
  for (const LoginRow& row : rows) {
    SCOPED_TRACE(row.label);
    Account a(row.script);
    a.start();
    // Set after start(), so that only writes made from here on can fail.
    a.kv->failWrites = row.failWrites;
    a.state->setAntiLag(false);
    await(a.state->login(QStringLiteral("  CODE-123456 ")));
    EXPECT_EQ(a.state->authStatus(), row.auth);
    EXPECT_EQ(a.messages->last(), row.message);
    // Checked for the failing rows too: an attempt that goes wrong must release the busy flag, or
    // the user could not try again.
    EXPECT_FALSE(a.state->busy());
    EXPECT_EQ(a.stored("session").has_value(), row.sessionStored);
    if (row.auth == AuthStatus::signedIn) {
      EXPECT_EQ(a.state->profile()->name, "New");
      // The store must hold the state's own serialisation of the profile and not the backend's raw
      // text, so the comparison goes through toJson().
      EXPECT_EQ(a.stored("profile_json"), text(a.state->profile()->toJson()));
      const auto logins = a.requestsTo("/api/app/login");
      ASSERT_EQ(logins.size(), 1u);
      EXPECT_EQ(logins[0].json()->at("device_id"), a.stored("device_id")->toStdString());
      EXPECT_EQ(a.requestsTo("/api/app/profile")[0].header("authorization"), "Bearer s-new");
      // One ping for each of the two regions in kNew. The round finishes after login() has
      // returned.
      ASSERT_TRUE(waitUntil([&] { return a.state->pings().size() == 2; }));
    }
    // Picks out the row whose profile request got a 502. The stored session alone is enough for
    // the next start, which shows the signed-in shell first and then fetches the profile.
    if (row.sessionStored && row.auth == AuthStatus::signedOut) {
      // The next start goes to the shell and refreshes.
      a.backend.setScript({{"profile", answer(200, kOld)}});
      a.start();
      EXPECT_EQ(a.firstShown().auth, AuthStatus::signedIn);
      EXPECT_EQ(a.state->profile()->name, "Old");
      EXPECT_FALSE(a.state->antiLag());  // the preference was stored
    }
  }
}

// Twelve servers make a profile larger than the Windows Credential Manager takes in one entry.
TEST(AppStateAccount, SignInKeepsAProfileLargerThanTheCredentialLimit) {
  std::vector<Json> servers;
  for (int i = 0; i < 12; ++i) {
    Json s = serverJson(QStringLiteral("srv-%1").arg(i), i % 2 ? "turkey" : "mideast", 1, true);
    // Adds round-trip times per server, so the document grows and the nested values have to
    // survive the way through the store as well.
    s["rtt"] = {{"TR", 40 + i}, {"DE", 60 + i}, {"AE", 80 + i}};
    servers.push_back(std::move(s));
  }
  const Json large = profileJson(servers, "Pro");
  // Guards the test itself: with a profile of 2560 bytes or fewer, the limit below would never
  // come into play.
  ASSERT_GT(large.dump().size(), 2560u);
  Account a(Json{{"login", answer(200, {{"session", "s-new"}})}, {"profile", answer(200, large)}});
  a.kv->valueLimit = 2560;
  a.start();
  await(a.state->login(QStringLiteral("CODE-123456")));
  EXPECT_TRUE(a.messages->raised.isEmpty());
  ASSERT_EQ(a.state->authStatus(), AuthStatus::signedIn);
  // Checks the entries one by one, so it does not matter how the store lays out a large profile as
  // long as no single value passes the limit.
  for (const auto& [key, value] : a.kv->entries) EXPECT_LE(value.toUtf8().size(), 2560) << key.toStdString();

  // A copy, because the start() below destroys the state that owns the original.
  const Profile signedIn = *a.state->profile();
  // With the refresh failing, the profile compared below can only have come from the store.
  a.backend.setScript({{"profile", answer(503, Json::object())}});
  a.start();  // the next start shows the stored profile
  ASSERT_TRUE(a.state->profile());
  EXPECT_EQ(*a.state->profile(), signedIn);
}

TEST(AppStateAccount, SignInTwiceQuicklySendsOneRequest) {
  // The 200 ms delay keeps the first login open while the second is called.
  Account a(Json{{"login", {{"status", 200}, {"body", {{"session", "s-new"}}}, {"delay_ms", 200}}},
             {"profile", answer(200, kNew)}});
  a.start();
  auto first = a.state->login(QStringLiteral("CODE-123456"));
  auto second = a.state->login(QStringLiteral("CODE-123456"));
  // Awaited before the first one on purpose: the second call has to return by itself and must not
  // depend on the outcome of the sign-in already running.
  await(std::move(second));
  await(std::move(first));
  EXPECT_EQ(a.requestsTo("/api/app/login").size(), 1u);
  EXPECT_EQ(a.state->authStatus(), AuthStatus::signedIn);
}

TEST(AppStateAccount, RefreshKeepsOrReplacesTheProfile) {
  // The answers are used in order: kOld by start-up, the 500 by the first refresh and kNew by the
  // second.
  Account a(Json{{"profile", {answer(200, kOld), answer(500, Json::object()), answer(200, kNew)}}});
  a.put("session", "s-1");
  a.start();
  ASSERT_EQ(a.state->profile()->name, "Old");
  await(a.state->refresh());
  EXPECT_EQ(a.state->profile()->name, "Old");
  EXPECT_EQ(a.messages->last(), QStringLiteral("سرور جواب نداد. کمی بعد دوباره امتحان کن."));
  // Empties the log, so the check at the end sees only what the second refresh raised.
  a.messages->take();
  await(a.state->refresh());
  EXPECT_EQ(a.state->profile()->name, "New");
  EXPECT_EQ(a.stored("profile_json"), text(a.state->profile()->toJson()));
  EXPECT_TRUE(a.messages->raised.isEmpty());
}

TEST(AppStateAccount, ChosenRegionGoneFromANewProfileActsAsAutomatic) {
  Account a(Json{{"profile", {answer(200, kNew), answer(200, kOld)}}});
  a.put("session", "s-1");
  a.start();
  a.state->setRegion("mideast");
  ASSERT_EQ(a.state->effectiveRegion(), "mideast");
  await(a.state->refresh());
  // The choice itself is kept, so it could take effect again with a later profile that has the
  // region. Until then the effective region is worked out from what there is, here only turkey.
  EXPECT_EQ(a.state->regionChoice(), "mideast");
  EXPECT_EQ(a.state->effectiveRegion(), "turkey");
}

TEST(AppStateAccount, RejectedSessionStopsTheTunnelAndSignsOut) {
  // Declared before the fixture so that the probe port outlives the state that uses it.
  Listener exit;
  const Json profile = profileJson({serverJson("tr-1", "turkey", exit.port())});
  Account a(Json{{"profile", {answer(200, profile), answer(401, {{"message", "gone"}})}}});
  a.put("session", "s-1");
  a.start();
  await(a.state->toggle());
  ASSERT_TRUE(waitUntil([&] { return a.state->vpnState() == VpnState::connected; }));
  await(a.state->refresh());
  EXPECT_EQ(a.state->authStatus(), AuthStatus::signedOut);
  EXPECT_EQ(a.messages->last(), "gone");
  // One entry means the tunnel was stopped exactly once. The stop finishes later, which is why the
  // disconnected state is waited for below.
  EXPECT_EQ(a.vpn->stopCalls(), QList<bool>{false});
  ASSERT_TRUE(waitUntil([&] { return a.state->vpnState() == VpnState::disconnected; }));
  EXPECT_FALSE(a.stored("session"));
}

TEST(AppStateAccount, SignOutForgetsTheAccountButNotThePreferences) {
  Listener exit;
  const Json profile = profileJson({serverJson("tr-1", "turkey", exit.port()), serverJson("me-1", "mideast", exit.port())});
  Account a(Json{{"profile", answer(200, profile)}, {"logout", answer(200, Json::object())}});
  a.put("session", "s-1");
  a.start();
  AppState& s = *a.state;
  // Makes sure there are pings to lose; otherwise the check for an empty map after the sign-out
  // would pass without showing anything.
  ASSERT_TRUE(waitUntil([&] { return !s.pings().isEmpty(); }));
  s.setAntiLag(false);
  s.setAutoSwitch(false);
  // The pin, the route result and the running tunnel are set up so that each reset checked after
  // the sign-out starts from a value that differs from its empty state.
  s.pinRoute(*s.serverFor("mideast", std::nullopt));
  s.saveRouteResults({RouteResult(*s.pinnedServer(), {10}, 1, std::nullopt)});
  await(s.toggle());
  ASSERT_TRUE(waitUntil([&] { return s.vpnState() == VpnState::connected; }));

  await(s.logout());
  EXPECT_EQ(a.vpn->stopCalls(), QList<bool>{false});
  const auto logouts = a.requestsTo("/api/app/logout");
  ASSERT_EQ(logouts.size(), 1u);
  // The backend is told with the session that is being ended, so the sign-out has to read it
  // before removing it from the store.
  EXPECT_EQ(logouts[0].header("authorization"), "Bearer s-1");
  EXPECT_EQ(s.authStatus(), AuthStatus::signedOut);
  EXPECT_FALSE(s.profile());
  EXPECT_TRUE(s.pings().isEmpty());
  EXPECT_EQ(s.regionChoice(), "auto");
  EXPECT_FALSE(s.pinnedServerId());
  EXPECT_TRUE(s.routeResults().isEmpty());
  EXPECT_FALSE(s.antiLag());
  EXPECT_FALSE(s.autoSwitch());
  EXPECT_FALSE(a.stored("session"));
  EXPECT_FALSE(a.stored("profile_json"));
  EXPECT_EQ(a.stored("pref_anti_lag"), "0");
}

// The automatic switch has stopped the failed exit and waits for it to go down (the old engine takes
// its time) when the session ends: by the user's sign-out, or by a refresh that finds the session
// rejected. The switch must not bring the tunnel up again afterwards.
TEST(AppStateAccount, SessionEndingDuringAnAutomaticSwitchLeavesTheTunnelStopped) {
  // The delay places the end of the session inside the switch. The answer comes after 300 ms, the
  // switch waits up to 500 ms for the old exit, and that exit needs 700 ms to go down.
  const Json slowly = {{"status", 401}, {"body", {{"message", "gone"}}}, {"delay_ms", 300}};
  for (const bool byTheUser : {true, false}) {
    SCOPED_TRACE(byTheUser ? "sign-out" : "session rejected");
    Listener exitA;
    Listener exitB;
    const Json profile = profileJson({serverJson("A", "turkey", exitA.port()), serverJson("B", "turkey", exitB.port())});
    Json logout = slowly;
    logout["status"] = 200;
    // The first profile answer serves start-up and the slow 401 serves the refresh. The logout
    // gets the same delay with status 200, so both ways of ending the session take equally long.
    Account a(Json{{"profile", {answer(200, profile), slowly}}, {"logout", logout}});
    a.put("session", "s-1");
    a.start();
    AppState& s = *a.state;
    await(s.toggle());
    ASSERT_TRUE(waitUntil([&] { return s.vpnState() == VpnState::connected; }));
    a.vpn->setStopDelay(700ms);  // longer than the switch's settle wait (25 × 20 ms)
    // From now on A's probe port refuses connections while B's still answers, which gives the
    // switch somewhere to go.
    exitA.close();
    await(s.liveTick());
    await(s.liveTick());
    // Kept and not awaited, because the session has to end while this tick is suspended in the
    // middle of the switch.
    auto tick = s.liveTick();  // the third miss: B answers, the switch stops A
    ASSERT_TRUE(waitUntil([&] { return a.vpn->stopCalls().size() == 1; }));

    if (byTheUser) {
      await(s.logout());
    } else {
      await(s.refresh());
    }
    // The interrupted tick must still run to its end. Checking the tunnel earlier could miss a
    // start that the switch makes after its wait.
    ASSERT_TRUE(waitUntil([&] { return tick.isReady(); }));
    ASSERT_TRUE(waitUntil([&] { return s.vpnState() == VpnState::disconnected; }));
    QTest::qWait(300);  // nothing may bring the tunnel up again afterwards
    EXPECT_EQ(s.authStatus(), AuthStatus::signedOut);
    EXPECT_EQ(s.vpnState(), VpnState::disconnected);
    EXPECT_FALSE(a.vpn->tunnelUp());
    // The single start is the user's own connect at the beginning; a second one would be the
    // switch going to B.
    EXPECT_EQ(a.vpn->startConfigs().size(), 1) << "the switch connected after the session had ended";
    EXPECT_FALSE(AppStateTuning(s).liveTimer());
    EXPECT_FALSE(s.busy());
    // A sign-out by the user needs no explanation and raises nothing, while a rejected session
    // shows the backend's sentence.
    EXPECT_EQ(a.messages->last(), byTheUser ? std::nullopt : std::optional<QString>("gone"));
  }
}

TEST(AppStateAccount, SignOutIsBusyAndHappensOnce) {
  Account a(Json{{"profile", answer(200, kOld)},
                 {"logout", {{"status", 200}, {"body", Json::object()}, {"delay_ms", 200}}}});
  a.put("session", "s-1");
  a.start();
  AppState& s = *a.state;
  auto first = s.logout();
  // Waits until the request has reached the backend, so the calls below surely fall within its 200
  // ms delay.
  ASSERT_TRUE(waitUntil([&] { return a.requestsTo("/api/app/logout").size() == 1; }));
  EXPECT_TRUE(s.busy());
  await(s.toggle());  // nothing starts while signing out
  await(s.logout());  // a second sign-out does not start
  await(std::move(first));
  EXPECT_EQ(a.requestsTo("/api/app/logout").size(), 1u);
  EXPECT_EQ(a.vpn->stopCalls().size(), 1);
  // The toggle during the sign-out was dropped and not queued: nothing starts after the sign-out
  // has finished either.
  EXPECT_TRUE(a.vpn->startConfigs().isEmpty());
  EXPECT_FALSE(s.busy());
  EXPECT_EQ(s.authStatus(), AuthStatus::signedOut);
}

// Fire and forget: a store that cannot delete the account still ends in a signed-out state, and
// nothing is thrown at the caller.
TEST(AppStateAccount, SignOutWithAnUnwritableStoreStillSignsOut) {
  Account a(Json{{"profile", answer(200, kOld)}, {"logout", answer(200, Json::object())}});
  a.put("session", "s-1");
  a.start();
  // Set after start(), so the account was loaded normally and only the sign-out meets the broken
  // store.
  a.kv->failRemoves = {"session", "profile_json"};
  a.kv->failReads = {"session"};
  EXPECT_NO_THROW(await(a.state->logout()));
  EXPECT_EQ(a.state->authStatus(), AuthStatus::signedOut);
  EXPECT_FALSE(a.state->profile());
  EXPECT_FALSE(a.state->busy());
}

TEST(AppStateAccount, RefreshWithAnUnreadableStoreShowsItsSentenceAndThrowsNothing) {
  Account a(Json{{"profile", answer(200, kOld)}});
  a.put("session", "s-1");
  a.start();
  // The refresh cannot get at its session and gives up with the general sentence. An unreadable
  // entry is not treated as a rejected session here, so the user stays signed in and keeps the
  // profile.
  a.kv->failReads = {"session"};
  EXPECT_NO_THROW(await(a.state->refresh()));
  EXPECT_EQ(a.messages->last(), QStringLiteral("به‌روزرسانی انجام نشد. کمی بعد دوباره امتحان کن."));
  EXPECT_FALSE(a.state->refreshing());
  EXPECT_EQ(a.state->authStatus(), AuthStatus::signedIn);
  EXPECT_EQ(a.state->profile()->name, "Old");
}

TEST(AppStateAccount, RefreshingIsAnnouncedAndStartsNoSecondRequest) {
  Account a(Json{{"profile", {answer(200, kOld), {{"status", 200}, {"body", kNew}, {"delay_ms", 200}}}}});
  a.put("session", "s-1");
  a.start();
  AppState& s = *a.state;
  EXPECT_FALSE(s.refreshing());
  std::vector<bool> seen;
  QObject::connect(&s, &AppState::changed, &s, [&] { seen.push_back(s.refreshing()); });
  auto first = s.refresh();
  // True as soon as the call returns, since a task runs up to its first suspension when it is
  // created. This is what lets the second pull see that a refresh is running.
  EXPECT_TRUE(s.refreshing());
  await(s.refresh());  // a pull while refreshing
  await(std::move(first));
  EXPECT_FALSE(s.refreshing());
  EXPECT_EQ(a.requestsTo("/api/app/profile").size(), 2u);  // start-up's and the first pull's
  EXPECT_EQ(s.profile()->name, "New");
  // Observers have to hear of both ends: the first notification already says refreshing, and the
  // last one no longer does.
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(seen.front());
  EXPECT_FALSE(seen.back());
}

// Pings measured for a profile that is gone by the time they answer land nowhere, and the next
// sign-in measures anew.
TEST(AppStateAccount, PingsMeasuredBeforeASignOutLandNowhere) {
  Account a(Json{{"profile", answer(200, kNew)},
                 {"logout", answer(200, Json::object())},
                 {"login", answer(200, {{"session", "s-2"}})}});
  Wakeup gate;  // holds the first measurement's answers until it fires
  auto held = std::make_shared<bool>(true);
  auto answered = std::make_shared<int>(0);  // held answers given
  // Reads the flag once per probe: those begun while it is true wait for the gate, and later ones
  // answer at once. That separates the first profile's round from the one after the new sign-in.
  a.regionPing = [&gate, held, answered](QString, int) -> QCoro::Task<std::optional<int>> {
    if (*held) {
      co_await gate.within(std::chrono::milliseconds(-1));
      ++*answered;
    }
    co_return 30;
  };
  a.put("session", "s-1");
  a.start();
  AppState& s = *a.state;
  ASSERT_TRUE(s.measuring());

  await(s.logout());
  // The sign-out gives up the round immediately, although its two probes are still suspended at
  // the gate.
  EXPECT_FALSE(s.measuring());
  *held = false;
  emit gate.fired();
  // Two probes, one for each region of kNew. Only once both have answered does an empty ping map
  // show that their results were dropped and were not merely late.
  ASSERT_TRUE(waitUntil([&] { return *answered == 2; }));
  EXPECT_TRUE(s.pings().isEmpty());
  EXPECT_FALSE(s.measuring());

  await(s.login(QStringLiteral("CODE-123456")));
  ASSERT_EQ(s.authStatus(), AuthStatus::signedIn);
  EXPECT_TRUE(waitUntil([&] { return s.pings().size() == 2; }));
}

struct PrefRow {
  const char* label;
  std::optional<QString> antiLag;
  std::optional<QString> autoSwitch;
  QSet<QString> failReads;
  bool wantAntiLag;
  bool wantAutoSwitch;
};

TEST(AppStatePreferences, ReadAtStartUp) {
  // Only the text "1" means on; "true" and an empty text count as off, while a missing entry keeps
  // the default, on. In the last row anti-lag is stored as "0" and readable, yet both stay on
  // because the other entry cannot be read.
  const std::vector<PrefRow> rows = {
      {"absent: defaults", {}, {}, {}, true, true},
      {"stored off", QStringLiteral("0"), QStringLiteral("0"), {}, false, false},
      {"stored on", QStringLiteral("1"), QStringLiteral("1"), {}, true, true},
      {"any other text is off", QStringLiteral("true"), QStringLiteral(""), {}, false, false},
      {"one unreadable: neither changes", QStringLiteral("0"), QStringLiteral("0"), {"pref_auto_switch"}, true, true},
  };
  for (const PrefRow& row : rows) {
    SCOPED_TRACE(row.label);
    Account a({});
    if (row.antiLag) a.put("pref_anti_lag", *row.antiLag);
    if (row.autoSwitch) a.put("pref_auto_switch", *row.autoSwitch);
    a.kv->failReads = row.failReads;
    a.start();
    EXPECT_EQ(a.state->antiLag(), row.wantAntiLag);
    EXPECT_EQ(a.state->autoSwitch(), row.wantAutoSwitch);
  }
}

TEST(AppStatePreferences, WrittenAndKeptAcrossStarts) {
  Account a({});
  a.start();
  a.state->setAntiLag(false);
  a.state->setAutoSwitch(false);
  // The setters return before the write is done, so the restart must wait for both entries.
  // Otherwise it could read the old values.
  EXPECT_TRUE(waitUntil([&] { return a.stored("pref_anti_lag") == "0" && a.stored("pref_auto_switch") == "0"; }));
  a.start();
  EXPECT_FALSE(a.state->antiLag());
  EXPECT_FALSE(a.state->autoSwitch());

  // A write that fails leaves the value in memory and shows nothing.
  a.kv->failWrites = {"pref_anti_lag"};
  // The earlier writes are in this list too. Without clearing it, the wait below would end before
  // the failing write had been tried.
  a.kv->attempted.clear();
  a.state->setAntiLag(true);
  ASSERT_TRUE(waitUntil([&] { return a.kv->attempted.contains("pref_anti_lag"); }));
  EXPECT_TRUE(a.state->antiLag());
  EXPECT_TRUE(a.messages->raised.isEmpty());
  EXPECT_EQ(a.stored("pref_anti_lag"), "0");
}

// Measurements never overlap: a refresh that replaces the profile while a round is out makes the
// new profile's round wait for the old one, and a pull while refreshing starts no round at all.
TEST(AppStateAccount, PingRoundsNeverOverlap) {
  Account a(Json{{"profile", {answer(200, kOld), answer(200, kNew), {{"status", 200}, {"body", kNew}, {"delay_ms", 300}}}}});
  Wakeup gate;
  auto inFlight = std::make_shared<int>(0);
  auto most = std::make_shared<int>(0);
  auto calls = std::make_shared<int>(0);
  // Counts the probes begun in total and the highest number open at once. Each call blocks at the
  // gate, so the test alone decides when a round ends.
  a.regionPing = [&gate, inFlight, most, calls](QString, int) -> QCoro::Task<std::optional<int>> {
    ++*calls;
    *most = std::max(*most, ++*inFlight);
    co_await gate.within(std::chrono::milliseconds(-1));
    --*inFlight;
    co_return 30;
  };
  a.put("session", "s-1");
  a.start();
  AppState& s = *a.state;
  ASSERT_TRUE(s.measuring());
  const int round = *calls;
  ASSERT_GT(round, 0);
  // The second answer, kNew, replaces the profile while the probe for kOld is held. The unchanged
  // call count shows that no new round began beside it.
  await(s.refresh());  // the new profile's round must wait for the one still out
  EXPECT_TRUE(s.measuring());
  EXPECT_EQ(*calls, round);

  auto pull = s.refresh();
  ASSERT_TRUE(s.refreshing());
  await(s.refresh());  // a second pull while one runs: no request, no round
  await(std::move(pull));
  EXPECT_EQ(*calls, round);
  emit gate.fired();  // the old round ends; one round for the profile there is now follows
  // Two more calls and not four: although the profile was replaced twice meanwhile, one round
  // follows. The wait is also needed for the next signal, which releases only probes that have
  // already reached the gate.
  ASSERT_TRUE(waitUntil([&] { return *calls == round + 2; }));  // the new profile has two regions
  EXPECT_TRUE(s.measuring());
  emit gate.fired();
  ASSERT_TRUE(waitUntil([&] { return !s.measuring(); }));
  EXPECT_EQ(*calls, round + 2);
  // Two is the size of the new round by itself. Had it overlapped the old round's single probe,
  // the peak would have been three.
  EXPECT_EQ(*most, 2) << "two rounds were out at once";
  // One request from start-up, one from the first refresh and one from the pull; the second pull
  // added none.
  EXPECT_EQ(a.requestsTo("/api/app/profile").size(), 3u);
  EXPECT_FALSE(s.pings().isEmpty());
}

// A backend that does not answer holds a sign-out only for its grace; the sign-out is announced
// while it runs, and a second one meanwhile does nothing.
TEST(AppStateAccount, SignOutGivesASilentBackendOnlyAMoment) {
  Account a(Json{{"profile", answer(200, kOld)}, {"logout", {{"status", 200}, {"body", Json::object()}, {"delay_ms", 8000}}}});
  a.put("session", "s-1");
  a.start();
  AppState& s = *a.state;
  std::vector<bool> seen;
  QObject::connect(&s, &AppState::changed, &s, [&] { seen.push_back(s.signingOut()); });
  QElapsedTimer clock;
  clock.start();
  auto first = s.logout();
  EXPECT_TRUE(s.signingOut());
  await(s.logout());
  await(std::move(first));
  // The backend would answer after 8 s and the client's own limits are 10 s, so finishing below 6
  // s shows that the sign-out has a shorter limit of its own.
  EXPECT_LT(clock.elapsed(), 6000);
  EXPECT_EQ(s.authStatus(), AuthStatus::signedOut);
  EXPECT_FALSE(s.signingOut());
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(seen.front());
  EXPECT_FALSE(seen.back());
  EXPECT_EQ(a.requestsTo("/api/app/logout").size(), 1u);
}

// The profile is refreshed when the window comes back after an hour or more, and hourly while
// signed in; not sooner, and not when signed out.
TEST(AppStateAccount, StaleProfileIsRefreshed) {
  Account a(Json{{"profile", answer(200, kOld)}, {"logout", answer(200, Json::object())}});
  a.put("session", "s-1");
  a.start();
  AppState& s = *a.state;
  ASSERT_EQ(a.requestsTo("/api/app/profile").size(), 1u);
  // One minute short of the threshold. The step below makes it exactly 60 minutes, which already
  // counts as stale.
  a.clock.advance(59min);
  s.refreshIfStale();
  EXPECT_FALSE(s.refreshing());
  a.clock.advance(1min);
  s.refreshIfStale();
  EXPECT_TRUE(s.refreshing());
  // refreshIfStale() returns nothing to await, so the end of the request is seen through the flag.
  ASSERT_TRUE(waitUntil([&] { return !s.refreshing(); }));
  EXPECT_EQ(a.requestsTo("/api/app/profile").size(), 2u);

  // The hourly check runs on a timer and asks the state's clock.
  a.staleCheckPeriod = 50ms;
  a.start();  // anew, so that start-up takes the short period
  // A new reference, because the one above refers to the state that start() has just destroyed.
  AppState& t = *a.state;
  const auto before = a.requestsTo("/api/app/profile").size();
  // Long enough for several checks at 50 ms. None may send a request, because the stepped clock
  // has not moved since start-up fetched the profile.
  QTest::qWait(200);
  EXPECT_EQ(a.requestsTo("/api/app/profile").size(), before);
  a.clock.advance(1h);
  ASSERT_TRUE(waitUntil([&] { return a.requestsTo("/api/app/profile").size() == before + 1; }));

  await(t.logout());
  a.clock.advance(2h);
  // Covers both triggers after the sign-out: the explicit call here, and the timer, which gets 200
  // ms to fire. The profile is two hours old by the clock, so only being signed out can hold the
  // request back.
  t.refreshIfStale();
  QTest::qWait(200);
  EXPECT_EQ(a.requestsTo("/api/app/profile").size(), before + 1);
}

}  // namespace
}  // namespace velmor::test
