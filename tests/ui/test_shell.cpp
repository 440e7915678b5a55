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
#include "support/ui_harness.h"
#include "theme.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

namespace velmor::test {
namespace {

// Signed in from a stored session; the offline refresh's message is shown and cleared first.
void signedInApp(UiApp& app) {
  showSignedIn(app);
  ASSERT_TRUE(shellOf(app) && shellOf(app)->shownCount() == 1);
}

TEST(Root, SplashWhileLoadingThenTheShellFadesInAtTabZero) {
  UiApp app;
  app.storeSession(profileJson(20, 30, 12.5));
  app.show(false);
  EXPECT_EQ(app.root->faceName(), QStringLiteral("splash"));
  QWidget* splash = app.root->face();
  emit app.state->changed();  // an announcement without a change of status keeps the face
  EXPECT_EQ(app.root->face(), splash);
  app.state->init();
  ASSERT_TRUE(UiApp::waitFor([&] { return app.root->faceName() == QLatin1String("shell"); }));
  EXPECT_EQ(app.root->fade().duration(), 300);
  EXPECT_EQ(app.root->fade().easingCurve().type(), QEasingCurve::Linear);
  EXPECT_EQ(shellOf(app)->index(), 0);
  EXPECT_EQ(app.root->layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(QLocale().language(), QLocale::Persian);
}

TEST(Root, TheDesktopsTextScaleIsClampedAboveEveryPage) {
  UiApp app;
  for (const auto& [desktop, drawn] : {std::pair{2.0, 1.2}, std::pair{0.5, 0.9}, std::pair{1.1, 1.1}}) {
    app.root = std::make_unique<VelmorApp>(*app.state, app.links, nullptr, desktop);
    EXPECT_DOUBLE_EQ(theme::textScale(), drawn);
    EXPECT_EQ(theme::display(20).font().pixelSize(), int(std::lround(20 * drawn)));
  }
  app.root = std::make_unique<VelmorApp>(*app.state, app.links, nullptr, 1.0);
}

TEST(ShellMessages, EachShownOnceAndANewerOneReplacesTheOlder) {
  UiApp app;
  signedInApp(app);
  Shell* shell = shellOf(app);
  ASSERT_TRUE(shell->snackBar()->isVisible());
  EXPECT_EQ(shell->snackBar()->geometry().bottom() + 1, shell->height() - 96);

  app.vpn->emitState(VpnState::error, QStringLiteral("پیام اول"));
  app.vpn->emitState(VpnState::error, QStringLiteral("پیام دوم"));
  ASSERT_TRUE(UiApp::waitFor([&] { return shell->shownCount() == 3 && !app.state->message(); }));
  EXPECT_EQ(shell->snackBar()->text(), QStringLiteral("پیام دوم"));
  // Announcements after the clearing show nothing more.
  emit app.state->changed();
  QTest::qWait(20);
  EXPECT_EQ(shell->shownCount(), 3);
  // The bar goes by itself after 4 seconds.
  EXPECT_EQ(shell->snackBar()->timer().interval(), 4000);
  shell->snackBar()->timer().start(0);
  ASSERT_TRUE(UiApp::waitFor([&] { return !shell->snackBar()->isVisible(); }));
}

TEST(ShellMessages, AMessageSetBeforeTheShellAppearsIsStillShown) {
  UiApp app;
  app.storeSession(profileJson(20, 30, 12.5));
  app.root = std::make_unique<VelmorApp>(*app.state, app.links, nullptr, 1.0);
  app.root->resize(1280, 720);
  app.state->init();  // the refresh fails while nothing is on screen
  ASSERT_TRUE(UiApp::waitFor([&] { return app.state->message().has_value(); }));
  const QString message = *app.state->message();
  app.root->show();
  ASSERT_TRUE(UiApp::waitFor([&] { return !app.state->message(); }));
  EXPECT_EQ(shellOf(app)->snackBar()->text(), message);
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
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(cells[1]);
  EXPECT_EQ(a->role(), QAccessible::PageTab);
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("بازیها"));
  EXPECT_FALSE(a->state().selected);
  EXPECT_EQ(shell->navBar()->geometry(), QRect(16, 720 - 14 - 68, 1280 - 32, 68));

  QTest::mouseClick(cells[1], Qt::LeftButton);
  EXPECT_EQ(shell->index(), 1);
  EXPECT_TRUE(a->state().selected);
  EXPECT_TRUE(cells[1]->look().gradientIcon);
  EXPECT_EQ(cells[1]->look().glyph, Icon::controllerFilled);
  EXPECT_EQ(cells[0]->look().labelColor, theme::color(theme::dim));
  auto* games = static_cast<GamesScreen*>(shell->tab(1));
  QTest::keyClicks(games->searchField(), QStringLiteral("valo"));
  QTest::mouseClick(cells[0], Qt::LeftButton);
  EXPECT_EQ(shell->index(), 0);
  EXPECT_FALSE(games->isVisible());
  QTest::mouseClick(cells[1], Qt::LeftButton);
  EXPECT_EQ(games->searchField()->text(), QStringLiteral("valo"));
  EXPECT_EQ(games->rows().size(), 1);
}

// What an assistive tool or the keyboard can do with `w`: whether it shows to the tool, and whether
// pressing it (its Press action, as a tool would) does anything.
bool showing(QWidget* w) { return !QAccessible::queryAccessibleInterface(w)->state().invisible; }
void pressAsATool(QWidget* w) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  if (QAccessibleActionInterface* act = a->actionInterface()) {
    for (const QString& name : act->actionNames()) act->doAction(name);
  }
}
// Where Tab goes, `presses` times from the focus now: every widget that took the focus.
QList<QWidget*> tabStops(int presses) {
  QList<QWidget*> stops;
  for (int i = 0; i < presses; ++i) {
    QWidget* at = QApplication::focusWidget();
    QTest::keyClick(at ? at : QApplication::activeWindow(), Qt::Key_Tab);
    if (QApplication::focusWidget()) stops.append(QApplication::focusWidget());
  }
  return stops;
}
bool inside(QWidget* w, QWidget* container) { return w == container || container->isAncestorOf(w); }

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
  QTest::mouseClick(dialog->buttons()[0], Qt::LeftButton);
  EXPECT_TRUE(showing(shell->navBar()->cells()[0]));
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
  ASSERT_TRUE(UiApp::waitFor([&] { return shell->page() == nullptr; }));
  EXPECT_TRUE(showing(home->connectButton()));
  EXPECT_TRUE(home->connectButton()->isEnabled());
}

// A profile file for the backend.
QString writeProfile(const QTemporaryDir& dir) {
  const QString path = dir.filePath(QStringLiteral("profile.json"));
  std::ofstream(path.toStdString()) << profileJson(20, 30, 12.5).dump();
  return path;
}

TEST(ShellSignOut, FromTheAccountTabThenSignInAgainShowsTabZero) {
  QTemporaryDir dir;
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
  EXPECT_EQ(app.kv->entries.count(QStringLiteral("session")), 0u);

  ASSERT_TRUE(signIn());
  EXPECT_EQ(shellOf(app)->index(), 0);
  std::vector<std::string> paths;
  for (const RecordedRequest& r : backend.requests()) paths.push_back(r.path);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/api/app/login"), 2);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/api/app/logout"), 1);
}

}  // namespace
}  // namespace velmor::test
