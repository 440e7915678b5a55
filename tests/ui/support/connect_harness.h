#pragma once
// Shared pieces of the home-screen and route-finder tests and pictures: a signed-in shell, each
// tunnel state reached through the fake controller, and live samples fed one tick at a time.

#include "controls/snack_bar.h"
#include "controls/status_text.h"
#include "core/route_test.h"
#include "screens/home/home_screen.h"
#include "screens/home/info_card.h"
#include "screens/home/ping_card.h"
#include "screens/home/region_picker.h"
#include "screens/home/rows.h"
#include "screens/home/status_pill.h"
#include "screens/shell.h"
#include "support/ui_harness.h"

#include <QTest>

#include <deque>
#include <memory>

namespace velmor::test {

// The test profile with a relay on its first exit, so that anti-lag is available.
inline Json profileWithRelay(int daysLeft = 21) {
  Json j = profileJson(daysLeft, 30, 37.5);
  j["servers"][0]["multipath"] = Json{{"key", "MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY="},
                                      {"paths", Json::array({"127.0.0.1:9443"})}};
  return j;
}

// Five exits for the route finder: two in Turkey, one in the Middle East, one that knows only
// Germany, and one that never answers.
inline Json routeProfile() {
  Json j = profileJson(21, 30, 37.5);
  auto server = [](const char* id, const char* name, const char* region, const char* host, Json rtt) {
    return Json{{"id", id}, {"name", name}, {"region", region}, {"host", host}, {"port", 443},
                {"outbound", {{"type", "vless"}, {"server", host}, {"server_port", 443}}},
                {"probe_port", 443}, {"rtt", rtt}};
  };
  j["servers"].push_back(server("de-1", "Frankfurt 1", "germany", "127.0.0.4", {{"DE", 6}}));
  j["servers"].push_back(server("tr-3", "Istanbul 3", "turkey", "127.0.0.5", {{"TR", 12}}));
  return j;
}

// A route tester's probe: fixed times by host (none: no answer), a little jitter, and a hold
// after `holdAfter` answers until the gate opens.
struct RouteProbe {
  struct Shared {
    std::map<QString, std::optional<int>> ms{{QStringLiteral("127.0.0.1"), 40}, {QStringLiteral("127.0.0.2"), 52},
                                             {QStringLiteral("127.0.0.3"), 70}, {QStringLiteral("127.0.0.4"), 33},
                                             {QStringLiteral("127.0.0.5"), std::nullopt}};
    int holdAfter = -1;
    int calls = 0;
    Gate gate;
  };
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  RouteTester::Probe probe() const {
    auto s = shared;
    return [s](QString host, int) -> QCoro::Task<std::optional<int>> {
      const int call = s->calls++;
      if (s->holdAfter >= 0 && call >= s->holdAfter) co_await SignalWait(&s->gate, &Gate::opened);
      const auto it = s->ms.find(host);
      if (it == s->ms.end() || !it->second) co_return std::nullopt;
      co_return *it->second + call % 3;
    };
  }
};

inline HomeScreen* homeOf(UiApp& app) { return static_cast<HomeScreen*>(shellOf(app)->tab(0)); }

// The live probe answers from `script`, front first; an empty script answers nothing.
struct ScriptedProbe {
  std::shared_ptr<std::deque<std::optional<int>>> script = std::make_shared<std::deque<std::optional<int>>>();
  AppState::Probe probe() const {
    auto s = script;
    return [s](QString, int) -> QCoro::Task<std::optional<int>> {
      std::optional<int> v;
      if (!s->empty()) {
        v = s->front();
        s->pop_front();
      }
      co_return v;
    };
  }
};

// A signed-in shell at tab 0, its start-up message shown and gone. Live ticks only when told.
inline bool signIn(UiApp& app, std::optional<Json> profile, ScriptedProbe probe = {},
                   std::map<QString, std::optional<int>> pings = {{QStringLiteral("127.0.0.1"), 48},
                                                                 {QStringLiteral("127.0.0.3"), 96}}) {
  AppStateTuning tuning(*app.state);
  tuning.setRegionPing(fixedPings(std::move(pings)));
  tuning.setProbe(probe.probe());
  AppState::Timing timing;
  timing.tickPeriod = std::chrono::hours(1);
  tuning.setTiming(timing);
  app.storeSession(std::move(profile));
  app.show();
  // The refresh's end raises its offline message, which the shell shows as it comes.
  if (!UiApp::waitFor([&] { return shellOf(app) && !app.state->refreshing(); })) return false;
  app.state->measurePings();
  UiApp::waitFor([&] { return !app.state->measuring(); }, 2000);
  shellOf(app)->snackBar()->dismiss();
  return true;
}

// Feeds `samples` through the live session, one tick each.
inline void feed(UiApp& app, ScriptedProbe& probe, const QList<std::optional<int>>& samples) {
  for (const auto& s : samples) {
    probe.script->push_back(s);
    app.state->liveTick();
    UiApp::waitFor([&] { return !AppStateTuning(*app.state).ticking(); }, 1000);
  }
}

// Reaches `target` with a profile: connect and disconnect go through the fake controller, whose
// scripts hold `connecting` and `disconnecting`; an error is published as the controller would.
inline bool reach(UiApp& app, VpnState target) {
  AppState& s = *app.state;
  switch (target) {
    case VpnState::disconnected: return s.vpnState() == VpnState::disconnected;
    case VpnState::connecting:
      app.vpn->queueStart(FakeVpnBridge::connects(std::chrono::hours(1)));
      s.toggle();
      return UiApp::waitFor([&] { return s.vpnState() == VpnState::connecting && !s.busy(); });
    case VpnState::connected:
      s.toggle();
      return UiApp::waitFor([&] { return s.vpnState() == VpnState::connected && !s.busy(); });
    case VpnState::disconnecting:
      if (!reach(app, VpnState::connected)) return false;
      app.vpn->queueStop({false, {{std::chrono::milliseconds(0), {VpnState::disconnecting, std::nullopt}}}});
      s.toggle();
      return UiApp::waitFor([&] { return s.vpnState() == VpnState::disconnecting; });
    case VpnState::error:
      app.vpn->emitState(VpnState::error, QStringLiteral("موتور تونل شروع نشد."));
      return UiApp::waitFor([&] { return s.vpnState() == VpnState::error; });
  }
  return false;
}

}  // namespace velmor::test
