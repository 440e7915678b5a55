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

// The result goes both into picture file names and into the messages of check(). The return after
// the switch covers a value outside the listed states.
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
  // Animations end first, so that the positions measured below are the final ones.
  settle();
  // Its bottom clear of the floating bar.
  QScrollArea* area = homeOf(app)->scrollArea();
  // Measured in the coordinates of the scrolled content, not of the viewport, so the result does
  // not depend on how far the page is already scrolled.
  const int bottom = w->mapTo(area->widget(), QPoint(0, w->height())).y() + theme::page::bottomRoom + 24;
  // With a bottom of 900 and a viewport 600 high the bar goes to 300. A widget that ends within
  // the first viewport gives a negative value, which becomes 0, the top of the page.
  area->verticalScrollBar()->setValue(std::max(0, bottom - area->viewport()->height()));
}

// The ring stops at one angle, so the pictures do not depend on timing.
void fixRing(UiApp& app) {
  ConnectButton* b = homeOf(app)->connectButton();
  settle();
  // Qt warns when a stopped animation is paused, and in some tunnel states the ring may not be
  // turning. A paused ring keeps its angle through the later wait in save().
  if (b->spin().state() == QAbstractAnimation::Running) b->spin().pause();
  b->spin().setCurrentTime(b->spin().duration() / 8);
}

// signIn() dismisses the bar once; this takes away a message raised since then, while the tunnel
// state was being reached.
void hideSnackBar(UiApp& app) {
  shellOf(app)->snackBar()->dismiss();
}

// The probe function shares ownership of the probe's settings. A temporary RouteProbe may
// therefore be passed, and a caller that keeps its own can still change holdAfter or open the gate
// while the page is up.
RouteFinderScreen* openFinder(UiApp& app, const RouteProbe& probe) {
  auto* finder = new RouteFinderScreen(*app.state, probe.probe());
  shellOf(app)->openPage(finder);
  return finder;
}

}  // namespace

// Pictures are grouped in blocks that build their own UiApp, so no tunnel state or sample carries
// over from one block to the next. A failed check() only raises the failure count: the picture is
// still taken and the run goes on.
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
        // Without a profile the state is published directly instead of being reached through
        // reach(). Disconnected is where the app starts, so nothing is emitted for it.
        app.vpn->emitState(s, s == VpnState::error ? std::optional<QString>(QStringLiteral("موتور تونل شروع نشد.")) : std::nullopt);
        check(UiApp::waitFor([&] { return app.state->vpnState() == s; }), stateName(s));
      }
      // Runs the event loop briefly, so that what the state change still has queued, such as a
      // message, arrives before the bar is dismissed.
      QTest::qWait(50);
      hideSnackBar(app);
      fixRing(app);
      const QString name = QStringLiteral("home-%1%2").arg(QLatin1String(stateName(s)), withProfile ? QString() : QStringLiteral("-no-profile"));
      save(app, name);
      if (withProfile) {
        // The button alone, with room for its halo.
        ConnectButton* b = homeOf(app)->connectButton();
        // The crop is centred on the button: a centre at (500, 400) gives a 400 by 340 rectangle
        // starting at (300, 230). saveImage() is enough here because save() has just let the
        // window settle.
        const QPoint c = b->mapTo(app.root.get(), b->rect().center());
        saveImage(app.root->grab(QRect(c.x() - 200, c.y() - 170, 400, 340)).toImage(),
                  QStringLiteral("connect-button-%1").arg(QLatin1String(stateName(s))));
      }
      // Comes last because it scrolls the page, which the two pictures above show unscrolled.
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
         // A wave of 12 around 40 with 25 added at every seventh sample, the same on each run.
         // Sample 0 is 40 + 0 + 25 = 65; sample 7 is 40 + 11 + 25 = 76, the sine part being cut to
         // a whole number.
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
    // signIn() set the tick period to one hour, so no timer tick mixes into these samples while
    // the picture is prepared.
    feed(app, probe, l.samples);
    fixRing(app);
    scrollTo(app, homeOf(app)->liveCard());
    save(app, QString::fromLatin1(l.name));
  }

  // The live card with anti-lag: one, two and three paths, one of them dead, and a stalled client.
  const auto figures = [](quint64 received, quint64 first, quint64 missing) { return RelayFigures{received, first, missing, 0u}; };
  // The figures of a, b and c agree with each other. In the first group received and missing add
  // up to 480 for each path, and the firsts, 301 + 162 + 17, make 480 too. In the second group
  // received and missing add up to 9603. Change them together.
  const RelayPathFigures a{"198.51.100.7:9443", figures(480, 301, 0), {9600, 6020, 3, std::nullopt}};
  const RelayPathFigures b{"203.0.113.9:9443", figures(455, 162, 25), {9110, 3250, 493, std::nullopt}};
  const RelayPathFigures c{"192.0.2.44:9443", figures(468, 17, 12), {9360, 330, 243, std::nullopt}};
  // Alone, a path carries every answer first and misses none: nothing to save.
  const RelayPathFigures solo{"198.51.100.7:9443", figures(480, 480, 0), {9600, 9600, 0, std::nullopt}};
  // Nothing received out of 480 in the first group, while the second still holds 7000 received: a
  // path that used to answer.
  const RelayPathFigures gone{"192.0.2.44:9443", figures(0, 0, 480), {7000, 100, 2603, std::nullopt}};
  const struct {
    const char* name;
    QList<RelayPathFigures> paths;
    bool stalled;
  } antiLag[] = {
      {"live-anti-lag-1-path", {solo}, false},
      {"live-anti-lag-2-paths", {a, b}, false},
      {"live-anti-lag-3-paths", {a, b, c}, false},
      {"live-anti-lag-path-dead", {a, b, gone}, false},
      {"live-anti-lag-stalled", {a, b, c}, true},
  };
  for (const auto& l : antiLag) {
    UiApp app;
    ScriptedProbe probe;
    check(signIn(app, profileWithRelay(), probe), "signed in");
    app.state->setAutoSwitch(false);
    check(reach(app, VpnState::connected), "connected");
    feed(app, probe, {38, 41, 40, 44, 39, 43, 47, 41, 40, 42});
    app.vpn->setExitPaths({ExitPaths{QStringLiteral("exit-turkey"), l.paths, l.stalled}});
    // The rows must be visible before scrollTo() measures the card, since they may change its
    // height.
    check(UiApp::waitFor([&] { return homeOf(app)->liveCard()->pathRows()->isVisible(); }), "anti-lag rows");
    fixRing(app);
    scrollTo(app, homeOf(app)->liveCard());
    save(app, QString::fromLatin1(l.name));
  }

  // The session card after 23 minutes of play, without and with anti-lag.
  for (const bool withAntiLag : {false, true}) {
    UiApp app;
    ScriptedProbe probe;
    check(signIn(app, profileWithRelay(), probe), "signed in");
    check(reach(app, VpnState::connected), "connected");
    feed(app, probe, {40, std::nullopt, 50, 44});
    if (withAntiLag) app.vpn->setExitPaths({ExitPaths{QStringLiteral("exit-turkey"), {a, b, c}, false}});
    // With anti-lag this waits until the paths are there; without it, it holds only while there
    // are none.
    check(UiApp::waitFor([&] { return app.state->exitPaths().isEmpty() != withAntiLag; }), "anti-lag figures");
    // The clock is moved before the toggle, so that the session's end falls 23 minutes and 10
    // seconds later.
    app.now += std::chrono::minutes(23) + std::chrono::seconds(10);
    app.state->toggle();
    check(UiApp::waitFor([&] { return app.state->vpnState() == VpnState::disconnected && homeOf(app)->sessionCard(); }),
          "session card");
    fixRing(app);
    scrollTo(app, homeOf(app)->sessionCard());
    save(app, withAntiLag ? QStringLiteral("home-session-card-anti-lag") : QStringLiteral("home-session-card"));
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
    // Calls are counted on entry, held ones included. At 24 the 16 free calls have been let
    // through and eight more wait at the gate, so progress stands still for the picture.
    check(UiApp::waitFor([&] { return finder->routeFinder().running() && probe.shared->calls >= 16 + 8; }), "test at 40 %");
    save(app, QStringLiteral("route-finder-running-40"));
    finder->stopButton()->click();
    // The hold is lifted before the gate opens, so that calls made from then on, including those
    // of the next test, are not held again.
    probe.shared->holdAfter = -1;
    probe.shared->gate.open();
    check(UiApp::waitFor([&] { return !finder->routeFinder().running(); }), "stopped");

    // A full test, its winner pinned; the Frankfurt exit knows nothing of TR and cannot be pinned.
    finder->startButton()->click();
    // Five rows, because the server that never answers is listed as well.
    check(UiApp::waitFor([&] { return !finder->routeFinder().running() && finder->rows().size() == 5; }), "results");
    QTest::mouseClick(finder->rows().first(), Qt::LeftButton);
    check(UiApp::waitFor([&] { return app.state->pinnedServerId().has_value(); }), "pinned");
    save(app, QStringLiteral("route-finder-results-pinned"));
    // Far beyond the range on purpose: the scroll bar limits the value to its maximum, which is
    // the end of the list.
    finder->findChild<QScrollArea*>()->verticalScrollBar()->setValue(100000);
    save(app, QStringLiteral("route-finder-cannot-pin"));

    // The tunnel connected: no test, no pinning, the warning.
    finder->close();
    ScriptedProbe live;
    AppStateTuning(*app.state).setProbe(live.probe());
    check(reach(app, VpnState::connected), "connected");
    RouteFinderScreen* again = openFinder(app, probe);
    // The new page needs a layout pass before its scroll bar has its real range; until then the
    // jump to the end would be cut short.
    QTest::qWait(50);
    again->findChild<QScrollArea*>()->verticalScrollBar()->setValue(100000);
    save(app, QStringLiteral("route-finder-connected"));
  }
}

}  // namespace velmor::test
