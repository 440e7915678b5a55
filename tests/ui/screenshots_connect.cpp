// The connect pictures: the home screen in every tunnel state, the connect button alone in each,
// the live and session cards, the locked controls, and the route finder's states.
#include "controls/connect_button.h"
#include "screens/home/live_card.h"
#include "screens/home/session_card.h"
#include "controls/snack_bar.h"
#include "screenshots.h"
#include "screens/route_finder/route_finder_screen.h"
#include "support/connect_harness.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace velmor::test {

namespace {

const char* stateName(VpnState s) {
  switch (s) {
    case VpnState::disconnected: return "disconnected";
    case VpnState::connecting: return "connecting";
    case VpnState::connected: return "connected";
    case VpnState::disconnecting: return "disconnecting";
    case VpnState::error: return "error";
  }
  return "?";
}

constexpr VpnState kStates[] = {VpnState::disconnected, VpnState::connecting, VpnState::connected,
                                VpnState::disconnecting, VpnState::error};

// Puts `w` into view on the home page.
void scrollTo(UiApp& app, QWidget* w) {
  settle();
  // Its bottom clear of the floating bar.
  QScrollArea* area = homeOf(app)->scrollArea();
  const int bottom = w->mapTo(area->widget(), QPoint(0, w->height())).y() + theme::page::bottomRoom + 24;
  area->verticalScrollBar()->setValue(std::max(0, bottom - area->viewport()->height()));
}

// The ring stops at one angle, so the pictures do not depend on timing.
void fixRing(UiApp& app) {
  ConnectButton* b = homeOf(app)->connectButton();
  settle();
  if (b->spin().state() == QAbstractAnimation::Running) b->spin().pause();
  b->spin().setCurrentTime(b->spin().duration() / 8);
}

void hideSnackBar(UiApp& app) {
  shellOf(app)->snackBar()->dismiss();
}

RouteFinderScreen* openFinder(UiApp& app, const RouteProbe& probe) {
  auto* finder = new RouteFinderScreen(*app.state, probe.probe());
  shellOf(app)->openPage(finder);
  return finder;
}

}  // namespace

void connectScreenshots() {
  // Home in each tunnel state, with and without a profile.
  for (const bool withProfile : {true, false}) {
    for (VpnState s : kStates) {
      UiApp app;
      ScriptedProbe probe;
      check(signIn(app, withProfile ? std::optional<Json>(profileWithRelay()) : std::nullopt, probe), "signed in");
      if (withProfile) {
        check(reach(app, s), stateName(s));
        if (s == VpnState::connected) feed(app, probe, {38, 41, 40, 44, 39, 43, 47, 41, 40, 42});
      } else if (s != VpnState::disconnected) {
        app.vpn->emitState(s, s == VpnState::error ? std::optional<QString>(QStringLiteral("موتور تونل شروع نشد.")) : std::nullopt);
        check(UiApp::waitFor([&] { return app.state->vpnState() == s; }), stateName(s));
      }
      QTest::qWait(50);
      hideSnackBar(app);
      fixRing(app);
      const QString name = QStringLiteral("home-%1%2").arg(QLatin1String(stateName(s)), withProfile ? QString() : QStringLiteral("-no-profile"));
      save(app, name);
      if (withProfile) {
        // The button alone, with room for its halo.
        ConnectButton* b = homeOf(app)->connectButton();
        const QPoint c = b->mapTo(app.root.get(), b->rect().center());
        saveImage(app.root->grab(QRect(c.x() - 200, c.y() - 170, 400, 340)).toImage(),
                  QStringLiteral("connect-button-%1").arg(QLatin1String(stateName(s))));
      }
      if (withProfile && s == VpnState::connected) {
        scrollTo(app, homeOf(app)->autoSwitchRow());
        save(app, QStringLiteral("home-connected-locked"));
      }
    }
  }

  // The live card at 0, 10 and 60 samples, and with losses.
  const struct {
    const char* name;
    QList<std::optional<int>> samples;
  } lives[] = {
      {"live-0-samples", {}},
      {"live-10-samples", {38, 41, 40, 44, 39, 43, 47, 41, 40, 42}},
      {"live-60-samples", [] {
         QList<std::optional<int>> l;
         for (int i = 0; i < 60; ++i) l.append(40 + int(12 * std::sin(i / 4.0)) + (i % 7 == 0 ? 25 : 0));
         return l;
       }()},
      {"live-losses", {40, std::nullopt, 50, 44, std::nullopt, std::nullopt, 61, 58, std::nullopt, 47}},
  };
  for (const auto& l : lives) {
    UiApp app;
    ScriptedProbe probe;
    check(signIn(app, profileWithRelay(), probe), "signed in");
    app.state->setAutoSwitch(false);
    check(reach(app, VpnState::connected), "connected");
    feed(app, probe, l.samples);
    fixRing(app);
    scrollTo(app, homeOf(app)->liveCard());
    save(app, QString::fromLatin1(l.name));
  }

  // The session card after 23 minutes of play.
  {
    UiApp app;
    ScriptedProbe probe;
    check(signIn(app, profileWithRelay(), probe), "signed in");
    check(reach(app, VpnState::connected), "connected");
    feed(app, probe, {40, std::nullopt, 50, 44});
    app.now += std::chrono::minutes(23) + std::chrono::seconds(10);
    app.state->toggle();
    check(UiApp::waitFor([&] { return app.state->vpnState() == VpnState::disconnected && homeOf(app)->sessionCard(); }),
          "session card");
    fixRing(app);
    scrollTo(app, homeOf(app)->sessionCard());
    save(app, QStringLiteral("home-session-card"));
  }

  // The route finder.
  {
    UiApp app;
    Json none = profileJson(21, 30, 37.5);
    none["servers"] = Json::array();
    check(signIn(app, none), "signed in");
    openFinder(app, RouteProbe{});
    save(app, QStringLiteral("route-finder-no-servers"));
  }
  {
    UiApp app;
    check(signIn(app, routeProfile()), "signed in");
    RouteProbe probe;
    RouteFinderScreen* finder = openFinder(app, probe);
    save(app, QStringLiteral("route-finder-idle"));

    // 5 servers, quick: 40 probes; 16 answered is 40 %.
    probe.shared->holdAfter = 16;
    finder->startButton()->click();
    check(UiApp::waitFor([&] { return finder->routeFinder().running() && probe.shared->calls >= 16 + 8; }), "test at 40 %");
    save(app, QStringLiteral("route-finder-running-40"));
    finder->stopButton()->click();
    probe.shared->holdAfter = -1;
    probe.shared->gate.open();
    check(UiApp::waitFor([&] { return !finder->routeFinder().running(); }), "stopped");

    // A full test, its winner pinned; the Frankfurt exit knows nothing of TR and cannot be pinned.
    finder->startButton()->click();
    check(UiApp::waitFor([&] { return !finder->routeFinder().running() && finder->rows().size() == 5; }), "results");
    QTest::mouseClick(finder->rows().first(), Qt::LeftButton);
    check(UiApp::waitFor([&] { return app.state->pinnedServerId().has_value(); }), "pinned");
    save(app, QStringLiteral("route-finder-results-pinned"));
    finder->findChild<QScrollArea*>()->verticalScrollBar()->setValue(100000);
    save(app, QStringLiteral("route-finder-cannot-pin"));

    // The tunnel connected: no test, no pinning, the warning.
    finder->close();
    ScriptedProbe live;
    AppStateTuning(*app.state).setProbe(live.probe());
    check(reach(app, VpnState::connected), "connected");
    RouteFinderScreen* again = openFinder(app, probe);
    QTest::qWait(50);
    again->findChild<QScrollArea*>()->verticalScrollBar()->setValue(100000);
    save(app, QStringLiteral("route-finder-connected"));
  }
}

}  // namespace velmor::test
