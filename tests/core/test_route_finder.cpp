// One visit of the route finder over a signed-in state: the offered locations and where it starts,
// a run, its stop and its progress, what is held, pinning, and a run outlived by its finder.

#include "app_state_support/state_harness.h"

#include "core/route_finder.h"

#include <QCoro/QCoroTimer>
#include <QSignalSpy>

#include <stdexcept>

namespace velmor::test {
namespace {

Json exitWith(const char* id, const char* host, Json rtt) {
  Json s = serverJson(QString::fromLatin1(id), QStringLiteral("turkey"), 443);
  s["host"] = host;
  s["rtt"] = std::move(rtt);
  return s;
}

// Three exits: a fast one that knows TR and DE, a slower one that knows TR, one that knows only DE.
Json threeExits() {
  return profileJson({exitWith("a", "10.0.0.1", {{"TR", 10}, {"DE", 30}}), exitWith("b", "10.0.0.2", {{"TR", 5}}),
                      exitWith("c", "10.0.0.3", {{"DE", 8}})});
}

// Fixed times by host; from the `holdAfter`-th call on, each probe waits until `open`, then answers.
struct HeldProbe {
  struct Shared {
    std::map<QString, int> ms{{"10.0.0.1", 20}, {"10.0.0.2", 40}, {"10.0.0.3", 30}};
    int holdAfter = -1;
    int calls = 0;
    bool open = false;
    bool fail = false;
  };
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  RouteTester::Probe probe() const {
    return [s = shared](QString host, int) -> QCoro::Task<std::optional<int>> {
      const int call = s->calls++;
      if (s->holdAfter >= 0 && call >= s->holdAfter) {
        while (!s->open) co_await QCoro::sleepFor(2ms);
      }
      if (s->fail) throw std::runtime_error("no route to host");
      co_return s->ms.at(host);
    };
  }
};

RouteResult resultFor(const Json& server, QList<int> samples, std::optional<QString> location = QStringLiteral("TR")) {
  const int attempts = int(samples.size());
  return RouteResult(ServerNode::fromJson(server), std::move(samples), attempts, std::move(location));
}

TEST(RouteFinderLocations, KnownKeysFirstInTheirOrderThenTheOthers) {
  auto server = [](RttList rtt) {
    ServerNode s;
    s.rtt = std::move(rtt);
    return s;
  };
  EXPECT_EQ(offeredLocations({server({{"XX", 1}, {"DE", 2}}), server({{"TR", 3}, {"YY", 4}, {"AE", 5}})}),
            (QStringList{"TR", "DE", "AE", "XX", "YY"}));
  EXPECT_TRUE(offeredLocations({server({})}).isEmpty());
}

TEST(RouteFinderLocations, StartsAtTheHeldRankingsLocationWhileItIsOffered) {
  const struct {
    const char* label;
    Json profile;
    std::optional<QString> heldLocation;  // none: nothing held
    std::optional<QString> starts;
  } cases[] = {
      {"nothing held: the first offered", threeExits(), std::nullopt, "TR"},
      {"held for DE", threeExits(), "DE", "DE"},
      {"held for a location no longer offered", threeExits(), "QA", "TR"},
      {"no rtt anywhere", profileJson({serverJson("a", "turkey", 443)}), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    StateHarness h(c.profile);
    if (c.heldLocation) h.state->saveRouteResults({resultFor(c.profile["servers"][0], {20}, c.heldLocation)});
    RouteFinder finder(*h.state);
    EXPECT_EQ(finder.location(), c.starts);
    EXPECT_EQ(finder.results(), h.state->routeResults());
  }
}

TEST(RouteFinderRun, RanksTheExitsAndHandsTheRankingToTheState) {
  StateHarness h(threeExits());
  HeldProbe probe;
  RouteFinder finder(*h.state, probe.probe());
  QSignalSpy changed(&finder, &RouteFinder::changed);
  finder.setDepth(TestDepth::standard);
  EXPECT_TRUE(finder.canStart());
  await(finder.run());
  EXPECT_FALSE(finder.running());
  EXPECT_FALSE(finder.failed());
  EXPECT_DOUBLE_EQ(finder.progress(), 1.0);
  EXPECT_EQ(probe.shared->calls, 3 * 25);
  // For TR: a is 20 + 10, b 40 + 5; c does not know TR and ranks last.
  ASSERT_EQ(finder.results().size(), 3);
  EXPECT_EQ(finder.results()[0].server().id, "a");
  EXPECT_EQ(finder.results()[1].server().id, "b");
  EXPECT_EQ(finder.results()[2].server().id, "c");
  EXPECT_EQ(finder.results()[0].total(), 30);
  EXPECT_EQ(finder.results(), h.state->routeResults());
  ASSERT_TRUE(finder.best());
  EXPECT_EQ(finder.best()->server().id, "a");
  // Told at the start, after each of the 75 probes and at the end (the state's change as well).
  EXPECT_GE(changed.size(), 77);

  // For DE c wins; without any answer there is no best.
  finder.setLocation("DE");
  await(finder.run());
  EXPECT_EQ(finder.results()[0].server().id, "c");
  RouteFinder silent(*h.state, [](QString, int) -> QCoro::Task<std::optional<int>> { co_return std::nullopt; });
  await(silent.run());
  EXPECT_EQ(silent.results().size(), 3);
  EXPECT_FALSE(silent.best());
}

TEST(RouteFinderRun, WhileRunningTheChoicesStayAndAStopKeepsThePartialRanking) {
  StateHarness h(threeExits());
  HeldProbe probe;
  RouteFinder finder(*h.state, probe.probe());
  probe.shared->holdAfter = 12;  // 3 exits × 8 probes: 12 answered is half
  finder.run();
  ASSERT_TRUE(waitUntil([&] { return probe.shared->calls >= 12 + 8; }));
  EXPECT_TRUE(finder.running());
  EXPECT_DOUBLE_EQ(finder.progress(), 0.5);
  EXPECT_FALSE(finder.canStart());
  finder.setDepth(TestDepth::deep);
  finder.setConcurrency(32);
  finder.setLocation("DE");
  EXPECT_EQ(finder.depth(), TestDepth::quick);
  EXPECT_EQ(finder.concurrency(), 8);
  EXPECT_EQ(finder.location(), "TR");
  // A second start while one runs does nothing.
  finder.run();
  EXPECT_EQ(probe.shared->calls, 20);

  finder.stop();
  probe.shared->open = true;
  ASSERT_TRUE(waitUntil([&] { return !finder.running(); }));
  int attempts = 0;
  for (const RouteResult& r : finder.results()) attempts += r.attempts();
  EXPECT_EQ(attempts, 20);
  EXPECT_EQ(finder.results(), h.state->routeResults());
  EXPECT_TRUE(std::is_sorted(finder.results().begin(), finder.results().end(),
                             [](const RouteResult& a, const RouteResult& b) { return a.score() < b.score(); }));
}

TEST(RouteFinderRun, AProbeErrorEndsTheRunWithoutARankingAndTheHeldOneStays) {
  StateHarness h(threeExits());
  const QList<RouteResult> held{resultFor(threeExits()["servers"][1], {40})};
  h.state->saveRouteResults(held);
  HeldProbe probe;
  probe.shared->fail = true;
  RouteFinder finder(*h.state, probe.probe());
  await(finder.run());
  EXPECT_TRUE(finder.failed());
  EXPECT_FALSE(finder.running());
  EXPECT_EQ(finder.results(), held);
  EXPECT_EQ(h.state->routeResults(), held);
  probe.shared->fail = false;
  await(finder.run());
  EXPECT_FALSE(finder.failed());
  EXPECT_EQ(finder.results().size(), 3);
}

TEST(RouteFinderRun, ARunOutlivedByItsFinderIsDroppedAndWindsDown) {
  for (const bool destroyed : {false, true}) {
    SCOPED_TRACE(destroyed ? "finder destroyed" : "finder closed");
    StateHarness h(threeExits());
    const QList<RouteResult> held{resultFor(threeExits()["servers"][1], {40})};
    h.state->saveRouteResults(held);
    HeldProbe probe;
    auto finder = std::make_unique<RouteFinder>(*h.state, probe.probe());
    QSignalSpy changed(finder.get(), &RouteFinder::changed);
    probe.shared->holdAfter = 4;
    finder->run();
    ASSERT_TRUE(waitUntil([&] { return probe.shared->calls >= 12; }));
    if (destroyed) {
      finder.reset();
    } else {
      finder->close();
    }
    const qsizetype told = changed.size();
    probe.shared->open = true;
    // The run lets go of its copy of the probe once its last answers are in; a closed finder and
    // its tester keep theirs.
    ASSERT_TRUE(waitUntil([&] { return probe.shared.use_count() == (destroyed ? 1 : 3); }));
    EXPECT_EQ(h.state->routeResults(), held);
    if (finder) {
      EXPECT_EQ(changed.size(), told);
      const int calls = probe.shared->calls;
      finder->run();
      QTest::qWait(20);
      EXPECT_EQ(probe.shared->calls, calls);
    }
  }
}

TEST(RouteFinderPin, OnlyARankedExitWithAPingAndAToGameWhileIdle) {
  StateHarness h(threeExits());
  const Json servers = threeExits()["servers"];
  RouteFinder finder(*h.state);
  QSignalSpy changed(&finder, &RouteFinder::changed);
  const struct {
    const char* label;
    RouteResult result;
    bool pinnable;
  } cases[] = {
      {"answered, knows TR", resultFor(servers[0], {20, 22}), true},
      {"answered, knows nothing of TR", resultFor(servers[2], {20}), false},
      {"never answered", resultFor(servers[0], {}), false},
      {"without a location", resultFor(servers[2], {20}, std::nullopt), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(finder.pinnable(c.result), c.pinnable);
    finder.pin(c.result);
    EXPECT_EQ(finder.pinnedServerId(), c.pinnable ? std::optional(c.result.server().id) : std::nullopt);
    finder.unpin();
    EXPECT_FALSE(finder.pinnedServerId());
  }
  // The state's announcements reach the finder's listeners.
  EXPECT_EQ(changed.size(), 4);

  const RouteResult winner = resultFor(servers[0], {20});
  finder.pin(winner);
  h.connectNow();
  EXPECT_FALSE(finder.idle());
  EXPECT_FALSE(finder.canStart());
  EXPECT_FALSE(finder.pinnable(winner));
  finder.unpin();
  EXPECT_EQ(finder.pinnedServerId(), "a");
  finder.pin(resultFor(servers[1], {20}));
  EXPECT_EQ(finder.pinnedServerId(), "a");
  await(finder.run());
  EXPECT_TRUE(finder.results().isEmpty());
}

}  // namespace
}  // namespace velmor::test
