// The home screen's cards and controls, pull-to-refresh, and the route finder, through the real
// widgets with QTest input.
#include "backend/test_backend.h"
#include "controls/connect_button.h"
#include "controls/detached_shadow.h"
#include "controls/logo.h"
#include "controls/game_card.h"
#include "controls/icons.h"
#include "screens/home/live_card.h"
#include "screens/home/session_card.h"
#include "controls/spinner.h"
#include "controls/text_field.h"
#include "core/games.h"
#include "screens/route_finder/route_finder_screen.h"
#include "support/connect_harness.h"

#include <QFontMetricsF>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace velmor::test {
namespace {

using namespace std::chrono_literals;

// `notches` of a mouse wheel, one event each, in quick succession.
void wheelUp(QScrollArea* area, int notches = 2) {
  // The events go to the viewport, because that is where a scroll area receives its wheel input.
  QWidget* viewport = area->viewport();
  const QPointF at(viewport->width() / 2.0, 40);
  for (int i = 0; i < notches; ++i) {
    // An angle delta of 120 is one standard notch, and a positive value turns the wheel up. There
    // is no scroll phase, as with a plain mouse wheel, so the receiver can tell gestures apart
    // only by time.
    QWheelEvent e(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    // sendEvent() delivers at once, so the notches have been handled when the helper returns and
    // callers can check the effect without waiting.
    QCoreApplication::sendEvent(viewport, &e);
  }
}

// Lets the wheel rest, so that the next notches are a new gesture.
void restWheel() { QTest::qWait(int(theme::home::wheelRest.count()) + 100); }

// The values sit on both sides of each border: 70 is still good and 71 warns, 120 still warns and
// 121 is bad. Without a ping the card invites a measurement instead.
TEST(PingCard, BandsAndWordsAndNoSecondMeasurement) {
  const struct {
    std::optional<int> ping;
    const char* value;
    const char* word;
    QRgb color;
  } cases[] = {{70, "۷۰", "عالی", theme::good}, {71, "۷۱", "خوب", theme::warn},
               {120, "۱۲۰", "خوب", theme::warn}, {121, "۱۲۱", "بالا", theme::bad},
               {std::nullopt, "بسنج", "میلی‌ثانیه", theme::cyan}};
  for (const auto& c : cases) {
    // A fresh app for each case, so that no ping from the case before is left in the state.
    UiApp app;
    ASSERT_TRUE(signIn(app, profileWithRelay(), {}, {{QStringLiteral("127.0.0.1"), c.ping}}));
    PingCard* card = homeOf(app)->pingCard();
    EXPECT_EQ(card->valueLabel()->plainText(), QString::fromUtf8(c.value));
    EXPECT_EQ(card->captionLabel()->plainText(), QString::fromUtf8(c.word));
    EXPECT_EQ(card->valueLabel()->style().color, c.color);
  }

  // A measurement that waits: the card shows the spinner and a second tap starts nothing.
  UiApp app;
  ASSERT_TRUE(signIn(app, profileWithRelay()));
  auto gate = std::make_shared<Gate>();
  auto calls = std::make_shared<int>(0);
  // Stands in for the real measurement: it counts the call, waits at the gate and then answers 50
  // for whatever address it was given. Gate and counter are shared because the test needs them as
  // well.
  AppStateTuning(*app.state).setRegionPing([gate, calls](QString, int) -> QCoro::Task<std::optional<int>> {
    ++*calls;
    co_await SignalWait(gate.get(), &Gate::opened);
    co_return 50;
  });
  PingCard* card = homeOf(app)->pingCard();
  QTest::mouseClick(card, Qt::LeftButton);
  ASSERT_TRUE(app.state->measuring());
  // One round may ping several addresses, so the count is noted here rather than fixed in the
  // test. The second tap must leave it as it is.
  const int started = *calls;
  EXPECT_GT(started, 0);
  // Asks whether the spinner would show if the card did, so the result does not depend on the
  // state of the window.
  EXPECT_TRUE(card->spinner()->isVisibleTo(card));
  QTest::mouseClick(card, Qt::LeftButton);
  EXPECT_EQ(*calls, started);
  gate->open();
  ASSERT_TRUE(UiApp::waitFor([&] { return !app.state->measuring(); }));
  EXPECT_EQ(card->valueLabel()->plainText(), QStringLiteral("۵۰"));
}

TEST(HomeCards, SubscriptionDaysAndTheScreenWithoutAProfile) {
  {
    UiApp app;
    // Three days past the end must read as zero, not as a negative number.
    ASSERT_TRUE(signIn(app, profileWithRelay(-3)));
    HomeScreen* home = homeOf(app);
    EXPECT_EQ(home->subscriptionCard()->value()->text(), QStringLiteral("۰"));
    EXPECT_EQ(home->subscriptionCard()->caption()->plainText(), QStringLiteral("روز مونده"));
    EXPECT_EQ(home->serverCard()->value()->text(), QStringLiteral("ترکیه"));
    EXPECT_EQ(home->serverCard()->caption()->plainText(), QStringLiteral("هوشمند"));
    EXPECT_TRUE(home->antiLagSwitch()->isVisibleTo(home));
    EXPECT_EQ(home->regionPicker()->options(), (QStringList{"auto", "turkey", "mideast"}));
    // The expected count is derived from the game list itself: games without a process name get no
    // card, and adding a game needs no change here.
    EXPECT_EQ(home->gameCards().size(), std::count_if(games().begin(), games().end(), [](const Game& g) {
                return !g.processes.isEmpty();
              }));
  }
  UiApp app;
  // Signed in but without a profile, the screen still stands: a dash for the days, the automatic
  // region alone, and no anti-lag switch.
  ASSERT_TRUE(signIn(app, std::nullopt));
  HomeScreen* home = homeOf(app);
  EXPECT_EQ(home->subscriptionCard()->value()->text(), QStringLiteral("—"));
  EXPECT_EQ(home->regionPicker()->options(), QStringList{"auto"});
  EXPECT_EQ(home->regionPicker()->segments().first()->spokenName(), QStringLiteral("خودکار"));
  EXPECT_FALSE(home->antiLagSwitch()->isVisibleTo(home));
}

TEST(HomeCards, AValueTooWideForItsCardIsScaledDownNeverUp) {
  // One widget is made narrow and then wide, so the scale has to be worked out anew on each
  // resize. At 2000 pixels there is room to spare, yet the factor stops at exactly 1.
  FitText fit(QStringLiteral("یک منطقه با اسمی خیلی خیلی بلند"), theme::display(28, theme::text, 1.1), 38);
  fit.resize(60, 38);
  EXPECT_LT(fit.fitScale(), 1.0);
  fit.resize(2000, 38);
  EXPECT_DOUBLE_EQ(fit.fitScale(), 1.0);
}

TEST(HomeControls, LockedWhileConnectedExceptAutomaticSwitching) {
  UiApp app;
  ASSERT_TRUE(signIn(app, profileWithRelay()));
  HomeScreen* home = homeOf(app);
  RegionPicker* picker = home->regionPicker();
  AntiLagSwitch* antiLag = home->antiLagSwitch();
  EXPECT_EQ(antiLag->subtitle()->plainText(), QStringLiteral("هر بسته‌ی بازی هم‌زمان از چند مسیر می‌ره"));
  // Idle: a segment tap chooses, the panel flips anti-lag.
  QTest::mouseClick(picker->segments()[2], Qt::LeftButton);
  EXPECT_EQ(app.state->regionChoice(), QStringLiteral("mideast"));
  EXPECT_EQ(home->serverCard()->caption()->plainText(), QStringLiteral("دستی"));
  QTest::mouseClick(antiLag, Qt::LeftButton);
  EXPECT_FALSE(app.state->antiLag());
  EXPECT_EQ(antiLag->subtitle()->plainText(), QStringLiteral("خاموشه · فقط یک مسیر"));
  // The switch sits inside the panel, which reacts to clicks too. If one click reached both, the
  // setting would flip twice and stay off.
  QTest::mouseClick(antiLag->toggle(), Qt::LeftButton);
  EXPECT_TRUE(app.state->antiLag());

  ASSERT_TRUE(reach(app, VpnState::connected));
  EXPECT_TRUE(picker->locked());
  // Reads where the fade is heading, not the opacity of the moment, since the animation may still
  // be running.
  EXPECT_DOUBLE_EQ(picker->lockAnimation().endValue().toReal(), 0.55);
  EXPECT_EQ(picker->lockAnimation().duration(), 200);
  // The tap on the automatic segment has to be ignored, so the choice made before connecting
  // remains.
  QTest::mouseClick(picker->segments()[0], Qt::LeftButton);
  EXPECT_EQ(app.state->regionChoice(), QStringLiteral("mideast"));
  QTest::mouseClick(antiLag, Qt::LeftButton);
  QTest::mouseClick(antiLag->toggle(), Qt::LeftButton);
  EXPECT_TRUE(app.state->antiLag());
  EXPECT_FALSE(antiLag->toggle()->isEnabled());
  EXPECT_EQ(antiLag->subtitle()->plainText(), QStringLiteral("برای عوض کردن، اول اتصال رو قطع کن"));

  // This row stays usable during a connection, unlike the two above. It is tried through the row
  // and then through its switch, and each has to flip the setting once.
  ToggleRow* row = home->autoSwitchRow();
  QTest::mouseClick(row, Qt::LeftButton);
  EXPECT_FALSE(app.state->autoSwitch());
  EXPECT_EQ(row->subtitle()->plainText(), QStringLiteral("خاموشه"));
  QTest::mouseClick(row->toggle(), Qt::LeftButton);
  EXPECT_TRUE(app.state->autoSwitch());
  EXPECT_TRUE(row->toggle()->isChecked());
}

TEST(HomeControls, TheLogosShadowReachesPastTheColumnsEdge) {
  UiApp app;
  ASSERT_TRUE(signIn(app, profileWithRelay()));
  HomeScreen* home = homeOf(app);
  auto* column = home->findChild<QWidget*>(QStringLiteral("column"));
  auto* logo = column->findChild<Logo*>();
  ASSERT_TRUE(column && logo);
  // The logo stands at the column's left edge; its shadow is drawn on the page, beside the column.
  QWidget* page = column->parentWidget();
  // The logo's place is converted to page coordinates, because the shadows looked up next are
  // children of the page and their geometry is given in those.
  const QRect at(logo->mapTo(page, QPoint(0, 0)), logo->size());
  EXPECT_EQ(at.left(), column->geometry().left());
  // Direct children only: Qt clips a child widget to its parent, so a shadow inside the column
  // would be cut off at the column's edge.
  const auto shadows = page->findChildren<DetachedShadow*>(Qt::FindDirectChildrenOnly);
  const auto under = std::find_if(shadows.begin(), shadows.end(), [&](DetachedShadow* s) { return s->geometry().contains(at); });
  ASSERT_NE(under, shadows.end());
  EXPECT_LT((*under)->geometry().left(), column->geometry().left());
  EXPECT_TRUE((*under)->isVisible());
  // The shadow has to come from the separate widget and not from an effect on the logo itself.
  EXPECT_EQ(logo->graphicsEffect(), nullptr);
}

TEST(HomeControls, AFailureWithinTheFrameOfConnectingLeavesThePickerFullyOpaque) {
  UiApp app;
  ASSERT_TRUE(signIn(app, profileWithRelay()));
  RegionPicker* picker = homeOf(app)->regionPicker();
  // Both before the fade down has ticked once, so the opacity still reads 1.0 at the error.
  app.vpn->emitState(VpnState::connecting);
  app.vpn->emitState(VpnState::error, QStringLiteral("موتور تونل شروع نشد."));
  ASSERT_TRUE(UiApp::waitFor([&] { return app.state->vpnState() == VpnState::error; }));
  // Outlasts a fade that has already started: 200 ms of animation and 100 ms to spare. Read
  // earlier, the opacity could look right while still on its way down.
  QTest::qWait(picker->lockAnimation().duration() + 100);
  EXPECT_TRUE(picker->isEnabled());
  // A fade down left running after the error would end at 0.55 here, on a picker that is enabled
  // again.
  EXPECT_DOUBLE_EQ(picker->opacity(), 1.0);
}

TEST(HomeControls, AllGamesPointsWithTheRowsChevronAndOpensTheGamesTab) {
  UiApp app;
  ASSERT_TRUE(signIn(app, profileWithRelay()));
  QPushButton* link = homeOf(app)->allGamesLink();
  // No angle quotation mark: right to left, the bidi algorithm would mirror it.
  EXPECT_EQ(link->text(), QStringLiteral("همه"));
  const int size = int(theme::home::allGamesChevron);
  ASSERT_EQ(link->iconSize(), QSize(size, size));
  // Both images have the same size, pixel ratio and format, since QImage compares the format as
  // well. What is left to differ is the drawing.
  const QImage drawn = link->icon().pixmap(link->iconSize(), 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage chevron = iconImage(Icon::chevronLeft, size, theme::color(theme::muted), 1.0).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(drawn, chevron);
  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_EQ(shellOf(app)->index(), 1);
}

TEST(HomeControls, AStoredRegionChoiceThatIsGoneShowsAutomaticButStaysManual) {
  // Declared before the app, so that the backend outlives the client that talks to it.
  TestBackend backend;
  backend.start();
  Json onlyTurkey = profileJson(21, 30, 37.5);
  // Without its third server the profile offers one region, where the full one offers two.
  onlyTurkey["servers"].erase(2);
  // The answers are used in order: the first request gets both regions, and the refresh further
  // down gets Turkey alone.
  backend.setScript({{"profile", Json::array({{{"body", profileJson(21, 30, 37.5)}}, {{"body", onlyTurkey}}})}});
  ApiSettings api;
  api.baseAddress = backend.baseAddress();
  // The client has to trust the test certificates, or its TLS connection to the local backend
  // would fail.
  api.roots = sharedTestCerts().caRoots();
  UiApp app(api);
  ASSERT_TRUE(signIn(app, profileJson(21, 30, 37.5)));
  ASSERT_EQ(app.state->regions().size(), 2);
  app.state->setRegion(QStringLiteral("mideast"));
  app.state->refresh();
  // Waits for the new region list and for the end of the refresh, so that the widgets are not read
  // halfway through.
  ASSERT_TRUE(UiApp::waitFor([&] { return app.state->regions().size() == 1 && !app.state->refreshing(); }, 20000));
  HomeScreen* home = homeOf(app);
  EXPECT_EQ(home->regionPicker()->selected(), QStringLiteral("auto"));
  EXPECT_TRUE(home->regionPicker()->segments()[0]->isSelected());
  EXPECT_EQ(home->serverCard()->value()->text(), QStringLiteral("ترکیه"));
  // The picker can't mark a region it no longer offers and falls back to automatic. The user's
  // choice is kept all the same, so the caption still says manual.
  EXPECT_EQ(home->serverCard()->caption()->plainText(), QStringLiteral("دستی"));
}

TEST(HomeCards, WhileConnectedTheStatusLineAndServerCardNameTheExitInUse) {
  UiApp app;
  ASSERT_TRUE(signIn(app, profileJson(21, 30, 37.5)));
  HomeScreen* home = homeOf(app);
  // Turkey is the better choice at first. The test depends on this, because the later ping round
  // has to turn the preference around.
  ASSERT_EQ(app.state->effectiveRegion(), QStringLiteral("turkey"));
  ASSERT_TRUE(reach(app, VpnState::connected));
  ASSERT_EQ(app.state->currentServer()->region, QStringLiteral("turkey"));
  // A ping round while connected makes the Middle East the better choice for the next connection.
  app.setPings({{QStringLiteral("127.0.0.1"), 140}, {QStringLiteral("127.0.0.3"), 30}});
  app.state->measurePings();
  ASSERT_TRUE(UiApp::waitFor([&] { return !app.state->measuring(); }));
  // Proves the setup: the preferred region has moved to the Middle East while the connection still
  // runs through Turkey.
  ASSERT_EQ(app.state->effectiveRegion(), QStringLiteral("mideast"));
  EXPECT_TRUE(home->statusText()->subline()->plainText().startsWith(QStringLiteral("مسیر اختصاصی ترکیه")))
      << home->statusText()->subline()->plainText().toStdString();
  EXPECT_EQ(home->serverCard()->value()->text(), QStringLiteral("ترکیه"));
  // 140 is Turkey's new ping and 30 the Middle East's, so the card follows the server in use
  // rather than the best one.
  EXPECT_EQ(home->pingCard()->look().value, QStringLiteral("۱۴۰"));
  // Once disconnected, the cards speak of the next connection again.
  app.state->toggle();
  ASSERT_TRUE(UiApp::waitFor([&] { return app.state->vpnState() == VpnState::disconnected && !app.state->busy(); }));
  EXPECT_EQ(home->serverCard()->value()->text(), regionName(QStringLiteral("mideast")));
}

TEST(PullToRefresh, APullDuringARefreshStartsNoSecondOne) {
  UiApp app;
  ASSERT_TRUE(signIn(app, profileWithRelay()));
  HomeScreen* home = homeOf(app);
  const QString session = QStringLiteral("session");
  // Each refresh reads the stored session once, so the number of reads serves as a count of
  // refreshes.
  const int before = app.kv->reads[session];
  // Holding the read keeps the first refresh open for as long as the test needs to try a second.
  app.kv->held.insert(session);
  // Two notches by default, as a single one does not count as a pull.
  wheelUp(home->scrollArea());
  EXPECT_TRUE(app.state->refreshing());
  EXPECT_EQ(app.kv->reads[session], before + 1);
  EXPECT_TRUE(home->refreshIndicator()->isVisible());
  // Another wheel and a drag down past the top: nothing new while the first runs.
  wheelUp(home->scrollArea());
  QWidget* page = home->scrollArea()->widget();
  QTest::mousePress(page, Qt::LeftButton, {}, QPoint(10, 5));
  // Ends 10 pixels past the pull distance, measured from the press at y = 5, so the drag is
  // clearly long enough.
  QTest::mouseMove(page, QPoint(10, 5 + theme::home::pullDistance + 10));
  QTest::mouseRelease(page, Qt::LeftButton, {}, QPoint(10, 5 + theme::home::pullDistance + 10));
  EXPECT_EQ(app.kv->reads[session], before + 1);
  EXPECT_TRUE(home->refreshIndicator()->isVisible());
  app.kv->held.clear();
  app.kv->gate.open();
  ASSERT_TRUE(UiApp::waitFor([&] { return !app.state->refreshing(); }));
  EXPECT_FALSE(home->refreshIndicator()->isVisible());

  // A drag alone starts one too.
  restWheel();
  QTest::mousePress(page, Qt::LeftButton, {}, QPoint(10, 5));
  QTest::mouseMove(page, QPoint(10, 5 + theme::home::pullDistance + 10));
  QTest::mouseRelease(page, Qt::LeftButton, {}, QPoint(10, 5 + theme::home::pullDistance + 10));
  // Read right after the release, without a wait: the refresh starts while the event is being
  // handled.
  EXPECT_EQ(app.kv->reads[session], before + 2);
}

TEST(PullToRefresh, OneRefreshPerWheelGestureNotPerNotch) {
  UiApp app;
  ASSERT_TRUE(signIn(app, profileWithRelay()));
  HomeScreen* home = homeOf(app);
  const QString session = QStringLiteral("session");
  int refreshes = app.kv->reads[session];
  // Returns how many refreshes began since the last call, then waits for them to end. The count is
  // taken before the wait, so it covers just what the wheel events set off directly.
  auto started = [&] {
    const int now = app.kv->reads[session];
    const int n = now - refreshes;
    refreshes = now;
    UiApp::waitFor([&] { return !app.state->refreshing(); });
    return n;
  };
  // One notch is a scroll that found the top, not yet a pull.
  wheelUp(home->scrollArea(), 1);
  EXPECT_EQ(started(), 0);
  restWheel();
  // Ten notches in a row are one pull, also when the refresh ends while the wheel still turns.
  wheelUp(home->scrollArea(), 10);
  EXPECT_EQ(started(), 1);
  wheelUp(home->scrollArea(), 10);
  // The first refresh is over by now, but the wheel has not rested, so these ten notches still
  // belong to the old gesture.
  EXPECT_EQ(started(), 0);
  // After a rest, the next gesture is a new pull.
  restWheel();
  wheelUp(home->scrollArea(), 3);
  EXPECT_EQ(started(), 1);
}

TEST(BestRoute, OpensTheRouteFinderAsAFullPageAndShowsThePinnedRoute) {
  UiApp app;
  ASSERT_TRUE(signIn(app, routeProfile()));
  HomeScreen* home = homeOf(app);
  EXPECT_EQ(home->bestRouteButton()->subtitle()->plainText(), QStringLiteral("همه‌ی مسیرها رو تست کن، بهترین رو انتخاب کن"));
  QTest::mouseClick(home->bestRouteButton(), Qt::LeftButton);
  auto* finder = qobject_cast<RouteFinderScreen*>(shellOf(app)->page());
  ASSERT_NE(finder, nullptr);
  // The page has to cover the whole shell, not merely the area of one tab.
  EXPECT_EQ(finder->geometry(), shellOf(app)->rect());
  // Pinned through the state and not through the finder, which shows that the home button follows
  // the state even while another page lies over it.
  app.state->pinRoute(app.state->profile()->servers[1]);
  EXPECT_EQ(home->bestRouteButton()->subtitle()->plainText(), QStringLiteral("مسیر انتخابی: Istanbul 2"));
  QTest::mouseClick(finder->backButton(), Qt::LeftButton);
  ASSERT_TRUE(UiApp::waitFor([&] { return shellOf(app)->page() == nullptr; }));
}

// ---- route finder

TEST(RouteFinder, AChipPerOfferedLocationAndTapsReachTheFinder) {
  // 40.5 percent is rounded up to 41 rather than cut off; 0.4 stays at 40.
  EXPECT_EQ(progressText(0.405), QStringLiteral("در حال تست… ۴۱ درصد"));
  EXPECT_EQ(progressText(0.4), QStringLiteral("در حال تست… ۴۰ درصد"));

  UiApp app;
  ASSERT_TRUE(signIn(app, routeProfile()));
  RouteFinderScreen finder(*app.state, RouteProbe{}.probe());
  ASSERT_EQ(finder.locationChoices().size(), 4);
  EXPECT_EQ(finder.locationChoices()[0]->objectName(), QStringLiteral("TR"));
  // The first location is chosen before any tap, and choosing another has to release it again.
  EXPECT_TRUE(finder.locationChoices()[0]->selected());
  QTest::mouseClick(finder.locationChoices()[1], Qt::LeftButton);
  EXPECT_EQ(finder.routeFinder().location(), QStringLiteral("DE"));
  EXPECT_TRUE(finder.locationChoices()[1]->selected());
  EXPECT_FALSE(finder.locationChoices()[0]->selected());
  QTest::mouseClick(finder.depthChoices()[2], Qt::LeftButton);
  // The choices are checked on the finder behind the screen as well, so a chip that merely looks
  // selected would not pass.
  EXPECT_EQ(finder.routeFinder().depth(), TestDepth::deep);
  EXPECT_TRUE(finder.depthChoices()[2]->selected());
  QTest::mouseClick(finder.concurrencyChoices()[3], Qt::LeftButton);
  EXPECT_EQ(finder.routeFinder().concurrency(), 32);
}

TEST(RouteFinder, WithoutServersOnlyTheNoRoutePanel) {
  UiApp app;
  Json none = profileJson(21, 30, 37.5);
  none["servers"] = Json::array();
  ASSERT_TRUE(signIn(app, none));
  RouteFinderScreen finder(*app.state, RouteProbe{}.probe());
  // isVisible() is false for every child of a window that was not shown, so without this the
  // checks for hidden parts would prove nothing.
  finder.show();
  EXPECT_TRUE(finder.noServersPanel()->isVisible());
  EXPECT_FALSE(finder.startButton()->isVisible());
  EXPECT_FALSE(finder.locationsCard()->isVisible());
}

TEST(RouteFinder, StopAfter40PercentKeepsThePartialRankingAndARowWithoutToGameCannotBePinned) {
  UiApp app;
  ASSERT_TRUE(signIn(app, routeProfile()));
  RouteProbe probe;
  RouteFinderScreen finder(*app.state, probe.probe());
  finder.show();
  EXPECT_EQ(finder.startButton()->text(), QStringLiteral("شروع تست"));
  probe.shared->holdAfter = 16;  // 5 servers × 8 probes: 16 is 40 %
  QTest::mouseClick(finder.startButton(), Qt::LeftButton);
  // 24 calls are the 16 that may answer and 8 more that wait at the gate. Progress counts finished
  // probes: 16 of 40 is 40 percent, while counting started ones would give 60.
  ASSERT_TRUE(UiApp::waitFor([&] { return probe.shared->calls >= 24; }));
  EXPECT_EQ(finder.progressLabel()->plainText(), QStringLiteral("در حال تست… ۴۰ درصد"));
  EXPECT_FALSE(finder.startButton()->isVisible());
  EXPECT_FALSE(finder.depthChoices()[1]->isEnabled());
  // Stop comes before the gate opens, so the waiting probes finish only after the run was called
  // off.
  QTest::mouseClick(finder.stopButton(), Qt::LeftButton);
  probe.shared->gate.open();
  ASSERT_TRUE(UiApp::waitFor([&] { return !finder.routeFinder().running(); }));
  EXPECT_FALSE(finder.progressBar()->isVisible());
  EXPECT_EQ(finder.startButton()->text(), QStringLiteral("تست دوباره"));
  // Every server gets a row, even though fewer than half of the probes were done.
  ASSERT_EQ(finder.rows().size(), 5);

  // Frankfurt answers but knows nothing of TR: its row says so and cannot be pinned.
  routeFinder::detail::ResultRow* frankfurt = finder.findChild<routeFinder::detail::ResultRow*>(QStringLiteral("routeResult-de-1"));
  ASSERT_NE(frankfurt, nullptr);
  EXPECT_EQ(frankfurt->texts().detail, QStringLiteral("پینگ این مسیر تا ترکیه معلوم نیست"));
  EXPECT_EQ(frankfurt->texts().badge, QStringLiteral("—"));
  EXPECT_FALSE(frankfurt->tappable());
  // The click is made anyway, to show that the row ignores it and doesn't just look inactive.
  QTest::mouseClick(frankfurt, Qt::LeftButton);
  EXPECT_FALSE(app.state->pinnedServerId().has_value());
  routeFinder::detail::ResultRow* unreachable = finder.findChild<routeFinder::detail::ResultRow*>(QStringLiteral("routeResult-tr-3"));
  ASSERT_NE(unreachable, nullptr);
  EXPECT_EQ(unreachable->texts().detail, QStringLiteral("در دسترس نیست"));

  // The winner pins; back to automatic clears it.
  routeFinder::detail::ResultRow* first = finder.rows().first();
  EXPECT_EQ(first->texts().rankColor, theme::cyan);
  // The id is copied before the tap, so the checks after it do not depend on the row still being
  // there.
  const QString id = first->result().server().id;
  QTest::mouseClick(first, Qt::LeftButton);
  EXPECT_EQ(app.state->pinnedServerId(), id);
  // Asks for the first row anew on each try instead of keeping the old pointer, as the list may be
  // rebuilt after a pin.
  ASSERT_TRUE(UiApp::waitFor([&] { return finder.rows().first()->pinned(); }));
  EXPECT_TRUE(finder.autoButton()->isVisible());
  QTest::mouseClick(finder.autoButton(), Qt::LeftButton);
  EXPECT_FALSE(app.state->pinnedServerId().has_value());
}

TEST(RouteFinder, AMessageAboveItHidesNotItsWarning) {
  UiApp app;
  ASSERT_TRUE(signIn(app, routeProfile()));
  ASSERT_TRUE(reach(app, VpnState::connected));
  Shell* shell = shellOf(app);
  // Heights at which the warning stands where the bar usually floats, and where it does not.
  for (const int height : {660, 720, 900}) {
    app.root->resize(1280, height);
    QTest::mouseClick(homeOf(app)->bestRouteButton(), Qt::LeftButton);
    auto* finder = qobject_cast<RouteFinderScreen*>(shell->page());
    ASSERT_NE(finder, nullptr);
    // Settles the layout for the new height; the rectangles compared below would otherwise be out
    // of date.
    QCoreApplication::processEvents();
    ASSERT_TRUE(finder->warning()->isVisible());
    // The signal is raised directly, so no real loss of the connection is needed and the warning
    // stays in place.
    emit app.state->messageRaised(QStringLiteral("اتصال قطع شد. دوباره وصل شو."));
    ASSERT_TRUE(shell->snackBar()->isVisible());
    // Converted to the shell's coordinates, in which the message bar's geometry is given too.
    const QRect warning(finder->warning()->mapTo(shell, QPoint(0, 0)), finder->warning()->size());
    EXPECT_FALSE(shell->snackBar()->geometry().intersects(warning)) << height;
    EXPECT_TRUE(shell->rect().contains(shell->snackBar()->geometry())) << height;
    shell->snackBar()->dismiss();
    // Removing the page and the message gives the next height a fresh start, with the home
    // screen's button free to be clicked again.
    delete finder;
  }
}

TEST(RouteFinder, ItsScrollBarStandsAtTheColumnsStartSideScrolledOrNot) {
  UiApp app;
  ASSERT_TRUE(signIn(app, routeProfile()));
  ASSERT_TRUE(reach(app, VpnState::connected));
  QTest::mouseClick(homeOf(app)->bestRouteButton(), Qt::LeftButton);
  auto* finder = qobject_cast<RouteFinderScreen*>(shellOf(app)->page());
  ASSERT_NE(finder, nullptr);
  // A height of 400 leaves too little room for the content, so the bar is needed.
  app.root->resize(1280, 400);
  QCoreApplication::processEvents();
  auto* column = finder->findChild<QWidget*>(QStringLiteral("column"));
  auto* bar = finder->findChild<QScrollBar*>(QStringLiteral("columnScrollBar"));
  ASSERT_TRUE(column && bar);
  // The top and the bottom: Qt cuts the large value down to the scroll bar's maximum.
  for (const int value : {0, 100000}) {
    finder->findChild<QScrollArea*>()->verticalScrollBar()->setValue(value);
    QCoreApplication::processEvents();
    ASSERT_TRUE(bar->isVisible()) << value;
    // Right to left, at the column's right, outside it.
    const QRect content = column->rect().marginsRemoved(column->layout()->contentsMargins());
    // QRect counts its right edge as the last pixel inside: a rectangle 100 wide starting at 0
    // ends at 99. Hence the added 1 below, which gives the first pixel outside before the gap is
    // counted.
    const int columnRight = column->mapTo(finder, content.topRight()).x();
    EXPECT_EQ(bar->mapTo(finder, QPoint(0, 0)).x(), columnRight + 1 + theme::page::scrollBarGap) << value;
  }
}

TEST(RouteFinder, WhileConnectedNothingRunsOrPins) {
  UiApp app;
  ScriptedProbe live;
  ASSERT_TRUE(signIn(app, routeProfile(), live));
  RouteProbe probe;
  {
    // A first screen runs the test and pins the winner while disconnected. It is gone before the
    // connection starts, so the second screen has to take the pin from the app state.
    RouteFinderScreen finder(*app.state, probe.probe());
    QTest::mouseClick(finder.startButton(), Qt::LeftButton);
    ASSERT_TRUE(UiApp::waitFor([&] { return !finder.routeFinder().running(); }));
    finder.rows().first()->tap();
  }
  ASSERT_TRUE(app.state->pinnedServerId().has_value());
  ASSERT_TRUE(reach(app, VpnState::connected));
  RouteFinderScreen finder(*app.state, probe.probe());
  finder.show();
  EXPECT_FALSE(finder.startButton()->look().enabled);
  EXPECT_TRUE(finder.warning()->isVisible());
  EXPECT_EQ(finder.warning()->plainText(), QStringLiteral("برای تست و عوض کردن مسیر، اول اتصال رو قطع کن."));
  for (routeFinder::detail::ResultRow* row : finder.rows()) EXPECT_FALSE(row->tappable()) << row->objectName().toStdString();
  // With a route pinned the button stays in view, but going back to automatic has to wait until
  // the connection ends.
  EXPECT_TRUE(finder.autoButton()->isVisible());
  EXPECT_FALSE(finder.autoButton()->isEnabled());
  // The probe is shared with the first run, so its count is not zero; what matters is that the
  // click adds nothing to it.
  const int calls = probe.shared->calls;
  QTest::mouseClick(finder.startButton(), Qt::LeftButton);
  EXPECT_FALSE(finder.routeFinder().running());
  EXPECT_EQ(probe.shared->calls, calls);
}

}  // namespace
}  // namespace velmor::test
