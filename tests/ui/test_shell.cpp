// The root and the shell: faces by status, messages as snack bars, tabs that keep their state, and
// signing out and in again against the HTTPS test backend.
#include "backend/test_backend.h"
#include "controls/connect_button.h"
#include "controls/modal_dialog.h"
#include "controls/snack_bar.h"
#include "controls/text_field.h"
#include "screens/account/account_screen.h"
#include "screens/games/games_screen.h"
#include "screens/home/home_screen.h"
#include "screens/home/info_card.h"
#include "screens/home/ping_card.h"
#include "screens/home/region_picker.h"
#include "screens/home/rows.h"
#include "screens/home/status_pill.h"
#include "screens/login/login_screen.h"
#include "screens/route_finder/route_finder_screen.h"
#include "screens/shell.h"
#include "support/connect_harness.h"
#include "support/ui_harness.h"
#include "theme.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

namespace velmor::test {
namespace {

// Signed in from a stored session, the window active; the offline refresh's message is shown first.
void signedInApp(UiApp& app) {
  showSignedIn(app);
  // The count of one is the baseline for later checks: after two more errors the message test
  // expects three. A failed ASSERT returns from this helper alone; the calling test carries on.
  ASSERT_TRUE(shellOf(app) && shellOf(app)->shownCount() == 1);
}

TEST(Root, SplashWhileLoadingThenTheShellFadesInAtTabZero) {
  UiApp app;
  // Stored before init() runs, so that start-up ends at the shell. A UiApp without a stored
  // session ends at the login face, as the tests further down rely on.
  app.storeSession(profileJson(20, 30, 12.5));
  app.show(false);
  EXPECT_EQ(app.root->faceName(), QStringLiteral("splash"));
  QWidget* splash = app.root->face();
  emit app.state->changed();  // an announcement without a change of status keeps the face
  // Compares the widget's address, so swapping the splash for another, equal splash fails as well.
  EXPECT_EQ(app.root->face(), splash);
  app.state->init();
  ASSERT_TRUE(UiApp::waitFor([&] { return app.root->faceName() == QLatin1String("shell"); }));
  EXPECT_EQ(app.root->fade().duration(), 300);
  EXPECT_EQ(app.root->fade().easingCurve().type(), QEasingCurve::Linear);
  EXPECT_EQ(shellOf(app)->index(), 0);
  EXPECT_EQ(app.root->layoutDirection(), Qt::RightToLeft);
  // A default-constructed QLocale is the application's default, so this checks a process-wide
  // setting and not a property of the root widget.
  EXPECT_EQ(QLocale().language(), QLocale::Persian);
}

TEST(Root, TheDesktopsTextScaleIsClampedAboveEveryPage) {
  UiApp app;
  for (const auto& [desktop, drawn] : {std::pair{2.0, 1.2}, std::pair{0.5, 0.9}, std::pair{1.1, 1.1}}) {
    // The new root is built before the assignment destroys the one held until then, so for a
    // moment two roots can share the same state.
    app.root = std::make_unique<VelmorApp>(*app.state, app.links, nullptr, desktop);
    EXPECT_DOUBLE_EQ(theme::textScale(), drawn);
    // The font gets whole pixels: 20 becomes 24 at scale 1.2, 18 at 0.9 and 22 at 1.1. Rounding
    // keeps a product that lands just under a whole number from losing a pixel.
    EXPECT_EQ(theme::display(20).font().pixelSize(), int(std::lround(20 * drawn)));
  }
  // The scale is read through a free function of the theme and outlives the root. The loop ends at
  // 1.1, so a root at 1.0 is built to put it back for the tests that follow.
  app.root = std::make_unique<VelmorApp>(*app.state, app.links, nullptr, 1.0);
}

TEST(ShellMessages, EachShownOnceAndANewerOneReplacesTheOlder) {
  UiApp app;
  signedInApp(app);
  Shell* shell = shellOf(app);
  ASSERT_TRUE(shell->snackBar()->isVisible());
  // QRect's bottom() is the last row inside, hence the + 1. In a shell 720 high the bar ends at
  // 624, which is 14 above the navigation bar's top at 638.
  EXPECT_EQ(shell->snackBar()->geometry().bottom() + 1, shell->height() - 96);

  // Both errors are raised with no event loop run between them. The count must still go from one
  // to three, so the first is counted although the second replaces its text.
  app.vpn->emitState(VpnState::error, QStringLiteral("پیام اول"));
  app.vpn->emitState(VpnState::error, QStringLiteral("پیام دوم"));
  ASSERT_TRUE(UiApp::waitFor([&] { return shell->shownCount() == 3; }));
  EXPECT_EQ(shell->snackBar()->text(), QStringLiteral("پیام دوم"));
  // Announcements without a sentence show nothing more.
  emit app.state->changed();
  // The event loop has to run before the count is read, or a snack bar shown by a queued call
  // would be missed.
  QTest::qWait(20);
  EXPECT_EQ(shell->shownCount(), 3);
  // The bar goes by itself after 4 seconds.
  EXPECT_EQ(shell->snackBar()->timer().interval(), 4000);
  // Restarting with 0 makes the timeout fire on the next pass of the event loop instead of after
  // four seconds. It also overwrites the interval, which is why that is checked first.
  shell->snackBar()->timer().start(0);
  ASSERT_TRUE(UiApp::waitFor([&] { return !shell->snackBar()->isVisible(); }));
}

TEST(ShellMessages, AMessageSetBeforeTheShellAppearsIsStillShown) {
  UiApp app;
  app.storeSession(profileJson(20, 30, 12.5));
  // The root is built and sized by hand instead of through app.show(), so that the shell can exist
  // while no window is visible.
  app.root = std::make_unique<VelmorApp>(*app.state, app.links, nullptr, 1.0);
  app.root->resize(1280, 720);
  // The wait is set up before init(), so a message raised straight away cannot be missed.
  SignalWait told = nextMessage(*app.state);
  app.state->init();  // the refresh fails while nothing is on screen
  ASSERT_TRUE(awaitSignal(std::move(told)));
  // The shell is already the face here but hidden, and a hidden shell must not count the message
  // as shown. Otherwise the user would lose it.
  EXPECT_EQ(shellOf(app)->shownCount(), 0);
  app.root->show();
  ASSERT_TRUE(UiApp::waitFor([&] { return shellOf(app)->shownCount() == 1; }));
  EXPECT_EQ(shellOf(app)->snackBar()->text(), app.messages->last());
  EXPECT_TRUE(shellOf(app)->snackBar()->isVisible());
}

TEST(ShellTabs, NavBarCellsArePageTabsAndSwitchingKeepsTheGamesSearch) {
  UiApp app;
  signedInApp(app);
  Shell* shell = shellOf(app);
  const QList<NavCell*>& cells = shell->navBar()->cells();
  ASSERT_EQ(cells.size(), 3);
  // The bar runs right to left: the first tab is at the right end.
  EXPECT_GT(cells[0]->x(), cells[2]->x());
  // The interface is fetched once and read again after the click, so its selected state has to
  // follow the cell and not be a copy from this moment.
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(cells[1]);
  EXPECT_EQ(a->role(), QAccessible::PageTab);
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("بازی‌ها"));
  EXPECT_FALSE(a->state().selected);
  // In the 1280 by 720 window this is x 16, y 638, width 1248 and height 68: 16 free at each side
  // and 14 below.
  EXPECT_EQ(shell->navBar()->geometry(), QRect(16, 720 - 14 - 68, 1280 - 32, 68));

  QTest::mouseClick(cells[1], Qt::LeftButton);
  EXPECT_EQ(shell->index(), 1);
  EXPECT_TRUE(a->state().selected);
  EXPECT_TRUE(cells[1]->look().gradientIcon);
  EXPECT_EQ(cells[1]->look().glyph, Icon::controllerFilled);
  EXPECT_EQ(cells[0]->look().labelColor, theme::color(theme::dim));
  // The cast is unchecked and relies on the tab order: 0 is home, 1 is games, 2 is account. The
  // pointer is used again after switching away, so the tab must be hidden, not destroyed.
  auto* games = static_cast<GamesScreen*>(shell->tab(1));
  QTest::keyClicks(games->searchField(), QStringLiteral("valo"));
  QTest::mouseClick(cells[0], Qt::LeftButton);
  EXPECT_EQ(shell->index(), 0);
  EXPECT_FALSE(games->isVisible());
  QTest::mouseClick(cells[1], Qt::LeftButton);
  EXPECT_EQ(games->searchField()->text(), QStringLiteral("valo"));
  // The text alone could survive while the list was refilled; a single row shows that the filter
  // still applies too.
  EXPECT_EQ(games->rows().size(), 1);
}

// What an assistive tool or the keyboard can do with `w`: whether it shows to the tool, and whether
// pressing it (its Press action, as a tool would) does anything.
bool showing(QWidget* w) { return !QAccessible::queryAccessibleInterface(w)->state().invisible; }
void pressAsATool(QWidget* w) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  // The actions are called directly, with no mouse event, so a widget that is merely painted over
  // would still react. Each action the widget names is run, and one without an action interface is
  // left alone.
  if (QAccessibleActionInterface* act = a->actionInterface()) {
    for (const QString& name : act->actionNames()) act->doAction(name);
  }
}
// Where Tab goes, `presses` times from the focus now: every widget that took the focus.
QList<QWidget*> tabStops(int presses) {
  QList<QWidget*> stops;
  for (int i = 0; i < presses; ++i) {
    QWidget* at = QApplication::focusWidget();
    // With no focus widget the key goes to the active window, so a window must be active then.
    QTest::keyClick(at ? at : QApplication::activeWindow(), Qt::Key_Tab);
    // A press that leaves nothing focused adds no entry, so the list can be shorter than
    // `presses`. Widgets reached again after the focus wraps round are listed again.
    if (QApplication::focusWidget()) stops.append(QApplication::focusWidget());
  }
  return stops;
}
// isAncestorOf() is false for the widget itself, hence the first test. It also requires both
// widgets to be in the same window.
bool inside(QWidget* w, QWidget* container) { return w == container || container->isAncestorOf(w); }

// Each tab's column and its scroll bar, in the tab's coordinates.
struct ColumnPlace {
  QRect column;
  QScrollBar* bar = nullptr;
  QRect barRect;
};
ColumnPlace columnOf(QWidget* tab) {
  auto* column = tab->findChild<QWidget*>(QStringLiteral("column"));
  auto* bar = tab->findChild<QScrollBar*>(QStringLiteral("columnScrollBar"));
  // A null bar tells the caller that the tab lacks one of the two named widgets; the caller
  // asserts on it before using the rectangles.
  if (!column || !bar) return {};
  // Column and bar may have different parents, so both are mapped to the tab to be comparable. The
  // rectangles are a snapshot of the current layout, while the bar pointer stays live.
  return {QRect(column->mapTo(tab, QPoint(0, 0)), column->size()), bar, QRect(bar->mapTo(tab, QPoint(0, 0)), bar->size())};
}

TEST(ShellTabs, OneColumnWidthForEveryTabAndTheScrollBarBesideItShiftsNothing) {
  UiApp app;
  signedInApp(app);
  Shell* shell = shellOf(app);
  // Shorter than a window may be, so that the short games list scrolls too.
  app.root->setMinimumSize(0, 0);
  std::optional<QRect> first;
  for (int i = 0; i < 3; ++i) {
    // The tab is selected before measuring, because isVisible() is false for a widget on a hidden
    // tab whatever its content needs.
    shell->select(i);
    QWidget* tab = shell->tab(i);
    // Tall enough for every tab's content, then short enough that every tab scrolls.
    app.root->resize(720, 2400);
    // Lets pending layout work finish; without it the old geometry could be read after the resize.
    QCoreApplication::processEvents();
    const ColumnPlace tall = columnOf(tab);
    ASSERT_NE(tall.bar, nullptr) << i;
    EXPECT_FALSE(tall.bar->isVisible()) << i;
    app.root->resize(720, 300);
    QCoreApplication::processEvents();
    const ColumnPlace shortWindow = columnOf(tab);
    ASSERT_TRUE(shortWindow.bar->isVisible()) << i;
    EXPECT_EQ(shortWindow.column.width(), theme::page::maxWidth) << i;
    EXPECT_EQ(shortWindow.column.x(), tall.column.x()) << i;
    // The first tab sets the reference, and the other two must place their column at the same x.
    if (!first) first = shortWindow.column;
    EXPECT_EQ(shortWindow.column.x(), first->x()) << i;
    // Right to left, the bar stands at the column's right, just outside it.
    EXPECT_EQ(shortWindow.barRect.left(), shortWindow.column.right() + 1 + theme::page::scrollBarGap) << i;
    // The wheel still scrolls what the bar shows.
    QScrollBar* inner = tab->findChild<QScrollArea*>()->verticalScrollBar();
    inner->setValue(inner->maximum());
    // The visible bar is separate from the scroll area's own. Moving the inner one must move it,
    // and setting it back to 0 must move the inner one, so both directions of the link are
    // checked.
    EXPECT_EQ(shortWindow.bar->value(), inner->maximum()) << i;
    shortWindow.bar->setValue(0);
    EXPECT_EQ(inner->value(), 0) << i;
  }
}

TEST(ShellTabs, InATallWindowTheHomePageStandsAtTheTopAtItsOwnHeights) {
  UiApp app;
  signedInApp(app);
  auto* home = static_cast<HomeScreen*>(shellOf(app)->tab(0));
  app.root->resize(1280, 720);
  QCoreApplication::processEvents();
  const int routeHeight = home->bestRouteButton()->height();
  const int buttonTop = home->findChild<ConnectButton*>()->mapTo(home, QPoint(0, 0)).y();
  app.root->resize(1280, 1600);
  QCoreApplication::processEvents();
  EXPECT_EQ(home->bestRouteButton()->height(), routeHeight);
  // Equal heights in both windows would also result if the row were stretched in both; comparing
  // with the size hint rules that out.
  EXPECT_EQ(home->bestRouteButton()->height(), home->bestRouteButton()->sizeHint().height());
  EXPECT_EQ(home->findChild<ConnectButton*>()->mapTo(home, QPoint(0, 0)).y(), buttonTop);
}

// What of the shown face or page is squeezed below its own minimum width or cut by the window's
// sides (a strip that scrolls sideways may run past them).
QStringList squeezed(QWidget* root) {
  QStringList found;
  const QRect window = root->rect();
  for (QWidget* w : root->findChildren<QWidget*>()) {
    // Hidden widgets have no meaningful place, separate windows have their own coordinates, and
    // scroll bars and widgets that let the mouse through are not judged.
    if (!w->isVisible() || w->isWindow() || qobject_cast<QScrollBar*>(w) || w->testAttribute(Qt::WA_TransparentForMouseEvents)) continue;
    bool sideways = false;
    // The walk starts at the parent, so the strip's contents are exempt while the strip itself
    // must still fit the window.
    for (QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget()) {
      if (p->objectName() == QLatin1String("gamesStrip") || qobject_cast<SnackBar*>(p)) sideways = true;
    }
    if (sideways || qobject_cast<SnackBar*>(w)) continue;
    const QRect at(w->mapTo(root, QPoint(0, 0)), w->size());
    const QSize least = w->minimumSizeHint();
    QString name = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + w->objectName();
    if (w->objectName().isEmpty() && w->parentWidget()) name += QStringLiteral("<") + QString::fromLatin1(w->parentWidget()->metaObject()->className()) + w->parentWidget()->objectName();
    name += QStringLiteral("[%1,%2]").arg(at.left()).arg(at.right());
    // A widget without a minimum reports an invalid hint and is passed over. One drawn 80 wide
    // with a hint of 96 is listed with "80<96", so a failed comparison with the empty list names
    // the culprit.
    if (least.isValid() && w->width() < least.width()) found << name + QStringLiteral(" %1<%2").arg(w->width()).arg(least.width());
    // right() is inclusive: in a window 720 wide it is 719, so a widget at x 700 that is 30 wide
    // ends at 729 and is cut. Heights are not compared.
    if (at.left() < window.left() || at.right() > window.right()) found << name + QStringLiteral(" cut");
  }
  return found;
}

TEST(ShellTabs, AtTheDeclaredMinimumEveryScreenIsWholeAtTheLargestTextScale) {
  const QSize least(theme::mainWindow::minWidth, theme::mainWindow::minHeight);
  {
    UiApp app;
    // 1.2 is the upper end of the clamp tested above, so this is the widest text the screens have
    // to hold.
    app.textScale = 1.2;
    app.show();
    ASSERT_TRUE(UiApp::waitFor([&] { return app.root->faceName() == QLatin1String("login"); }));
    // A window asked to be smaller stays at the minimum, through a host window's layout too.
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    // Without margins the host's minimum equals the root's, which lets the host's size be compared
    // with `least` directly.
    layout->setContentsMargins(0, 0, 0, 0);
    // This makes the root a child of `host` while app.root still owns it. Until it is detached
    // below, use EXPECT and not ASSERT: an early return would leave both to delete it.
    layout->addWidget(app.root.get());
    host.show();
    host.resize(200, 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(host.size(), least);
    EXPECT_EQ(squeezed(app.root.get()), QStringList());
    layout->removeWidget(app.root.get());
    // removeWidget() takes the root out of the layout but leaves its parent set. `host` is
    // destroyed before `app` and deletes its children, so without this line the root would be
    // deleted twice.
    app.root->setParent(nullptr);
  }
  UiApp app;
  app.textScale = 1.2;
  ASSERT_TRUE(signIn(app, profileWithRelay()));
  Shell* shell = shellOf(app);
  app.root->resize(least);
  for (int i = 0; i < 3; ++i) {
    shell->select(i);
    QCoreApplication::processEvents();
    EXPECT_EQ(squeezed(app.root.get()), QStringList()) << i;
  }
  shell->select(0);
  auto* home = static_cast<HomeScreen*>(shell->tab(0));
  ASSERT_TRUE(reach(app, VpnState::connected));
  QCoreApplication::processEvents();
  EXPECT_EQ(squeezed(app.root.get()), QStringList()) << "connected";
  // The connect button stands whole above the floating bar before anything scrolls.
  auto* button = home->findChild<ConnectButton*>();
  // The point mapped is one pixel below the button's last row, so a button that ends exactly at
  // the reserved bottom room passes.
  EXPECT_LE(button->mapTo(shell, QPoint(0, button->height())).y(), shell->height() - theme::page::bottomRoom);
  QTest::mouseClick(home->bestRouteButton(), Qt::LeftButton);
  ASSERT_NE(shell->page(), nullptr);
  QCoreApplication::processEvents();
  EXPECT_EQ(squeezed(app.root.get()), QStringList());
}

TEST(Covered, UnderTheSignOutConfirmationNothingShowsTakesFocusOrPresses) {
  UiApp app;
  signedInApp(app);
  Shell* shell = shellOf(app);
  auto* home = static_cast<HomeScreen*>(shell->tab(0));
  auto* account = static_cast<AccountScreen*>(shell->tab(2));
  shell->select(2);
  QTest::mouseClick(account->items().last(), Qt::LeftButton);
  ModalDialog* dialog = account->dialog();
  ASSERT_NE(dialog, nullptr);
  // The account tab is current, so a press that got through on either of the other cells would
  // change the index checked after the loop.
  for (QWidget* cell : shell->navBar()->cells()) {
    EXPECT_FALSE(showing(cell));
    pressAsATool(cell);
  }
  EXPECT_EQ(shell->index(), 2);
  EXPECT_FALSE(showing(account->items().first()));
  EXPECT_FALSE(showing(home->connectButton()));
  pressAsATool(home->connectButton());
  EXPECT_EQ(app.state->vpnState(), VpnState::disconnected);
  EXPECT_EQ(app.state->vpnState(), VpnState::disconnected);
  EXPECT_FALSE(app.state->busy());
  for (QWidget* stop : tabStops(12)) EXPECT_TRUE(inside(stop, dialog)) << stop->metaObject()->className();
  // The dialog's own buttons show; closing it brings the rest back.
  EXPECT_TRUE(showing(dialog->buttons()[0]));
  // Button 0 dismisses the dialog; button 1 is the one that confirms the sign-out, as the last
  // test uses it.
  QTest::mouseClick(dialog->buttons()[0], Qt::LeftButton);
  EXPECT_TRUE(showing(shell->navBar()->cells()[0]));
  // The same call that had no effect under the dialog must work now. This shows that the cover
  // blocked it, not that the cell lacks a press action.
  pressAsATool(shell->navBar()->cells()[0]);
  EXPECT_EQ(shell->index(), 0);
}

TEST(Covered, UnderTheRouteFinderTabNeverReachesTheHomeScreen) {
  UiApp app;
  signedInApp(app);
  Shell* shell = shellOf(app);
  auto* home = static_cast<HomeScreen*>(shell->tab(0));
  home->openRouteFinder();
  ASSERT_NE(shell->page(), nullptr);
  QWidget* page = shell->page();
  for (QWidget* stop : tabStops(30)) EXPECT_TRUE(inside(stop, page)) << stop->metaObject()->className();
  EXPECT_FALSE(showing(home->connectButton()));
  EXPECT_FALSE(showing(shell->navBar()->cells()[1]));
  pressAsATool(home->connectButton());
  pressAsATool(shell->navBar()->cells()[1]);
  EXPECT_EQ(app.state->vpnState(), VpnState::disconnected);
  EXPECT_FALSE(app.state->busy());
  EXPECT_EQ(shell->index(), 0);
  // Back from the page, the home screen is there again.
  QTest::mouseClick(static_cast<RouteFinderScreen*>(page)->backButton(), Qt::LeftButton);
  // Closing may take some turns of the event loop, so the test waits. `page` must not be used from
  // here on.
  ASSERT_TRUE(UiApp::waitFor([&] { return shell->page() == nullptr; }));
  EXPECT_TRUE(showing(home->connectButton()));
  EXPECT_TRUE(home->connectButton()->isEnabled());
}

// A profile file for the backend.
QString writeProfile(const QTemporaryDir& dir) {
  const QString path = dir.filePath(QStringLiteral("profile.json"));
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before its path is returned. It lasts as long as `dir` does.
  std::ofstream(path.toStdString()) << profileJson(20, 30, 12.5).dump();
  return path;
}

TEST(ShellSignOut, FromTheAccountTabThenSignInAgainShowsTabZero) {
  QTemporaryDir dir;
  // Locals are destroyed in reverse order: the app goes first, then the backend, then the
  // directory with the profile it was given.
  TestBackend backend;
  TestBackend::Options options;
  options.profileFile = writeProfile(dir);
  backend.start(options);
  ApiSettings api;
  api.baseAddress = backend.baseAddress();
  api.roots = sharedTestCerts().caRoots();
  UiApp app(api);
  app.setPings({});
  app.show();
  ASSERT_TRUE(UiApp::waitFor([&] { return app.root->faceName() == QLatin1String("login"); }));

  // Within this test the name hides the harness's signIn(). The login face is fetched on each
  // call, because the one from the first sign-in has been replaced by the shell by the second.
  auto signIn = [&] {
    auto* login = static_cast<LoginScreen*>(app.root->face());
    QTest::keyClicks(login->codeField(), QStringLiteral("VLM-DEMO-2026"));
    QTest::keyClick(login->codeField(), Qt::Key_Return);
    return UiApp::waitFor([&] { return app.root->faceName() == QLatin1String("shell"); }, 20000);
  };
  ASSERT_TRUE(signIn());
  QTest::mouseClick(shellOf(app)->navBar()->cells()[2], Qt::LeftButton);
  ASSERT_EQ(shellOf(app)->index(), 2);
  auto* account = static_cast<AccountScreen*>(shellOf(app)->tab(2));
  QTest::mouseClick(account->items().last(), Qt::LeftButton);
  ASSERT_NE(account->dialog(), nullptr);
  QTest::mouseClick(account->dialog()->buttons()[1], Qt::LeftButton);
  ASSERT_TRUE(UiApp::waitFor([&] { return app.root->faceName() == QLatin1String("login"); }, 20000));
  // A session left in the store would bring the next start to the shell instead of the login
  // screen.
  EXPECT_EQ(app.kv->entries.count(QStringLiteral("session")), 0u);

  ASSERT_TRUE(signIn());
  // Tab 2 was current at the sign-out, so 0 shows that the new shell does not inherit the old
  // one's tab.
  EXPECT_EQ(shellOf(app)->index(), 0);
  std::vector<std::string> paths;
  for (const RecordedRequest& r : backend.requests()) paths.push_back(r.path);
  // Exact counts also catch a request sent twice: two sign-ins and one sign-out must give two and
  // one.
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/api/app/login"), 2);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/api/app/logout"), 1);
}

}  // namespace
}  // namespace velmor::test
