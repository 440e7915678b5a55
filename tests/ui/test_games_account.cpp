// The games tab (search, rows, pings, empty state) and the account tab (plan card, items, sign-out).
#include "controls/modal_dialog.h"
#include "controls/spinner.h"
#include "controls/text_field.h"
#include "links.h"
#include "screens/account/account_screen.h"
#include "screens/games/games_screen.h"
#include "screens/shell.h"
#include "support/ui_harness.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPushButton>
#include <QTest>

#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

namespace velmor::test {
namespace {

// The pointers stay null until start() has run, so each test calls it first. They point at widgets
// found through app's root, which lives as long as the fixture does.
class TabsTest : public ::testing::Test {
 protected:
  // Pings and session are in place before show(), since the app acts on them once it starts. The
  // return type has to be void, as ASSERT_TRUE leaves the function with a bare return.
  void start(std::optional<Json> profile) {
    app.setPings({{QStringLiteral("127.0.0.1"), 71}, {QStringLiteral("127.0.0.3"), 70}});
    app.storeSession(profile);
    app.show();
    ASSERT_TRUE(UiApp::waitFor([&] {
      // The cast gives null while another face is up, so the wait goes on until the shell is there
      // and reports one showing.
      auto* s = qobject_cast<Shell*>(app.root->face());
      return s && s->shownCount() == 1;
    }));
    // The wait above has proved the type, so a static cast will do. Tab 1 is the games screen and
    // tab 2 the account screen, the same indexes that select() takes.
    shell = static_cast<Shell*>(app.root->face());
    games = static_cast<GamesScreen*>(shell->tab(1));
    account = static_cast<AccountScreen*>(shell->tab(2));
  }
  // Names come from the row widgets in the order of rows(), so comparing with this list checks the
  // order as well as the filter.
  QStringList shownNames() const {
    QStringList names;
    for (gamesTab::detail::GameRow* r : games->rows()) names << r->nameLabel()->plainText();
    return names;
  }

  UiApp app;
  Shell* shell = nullptr;
  GamesScreen* games = nullptr;
  AccountScreen* account = nullptr;
};

TEST_F(TabsTest, GamesSearch) {
  start(profileJson(20, 30, 12.5));
  const struct {
    QString query;
    QStringList names;
  } cases[] = {
      {QString(), {QStringLiteral("والورانت"), QStringLiteral("بتلفیلد ۶"), QStringLiteral("کانتر استرایک ۲")}},
      {QStringLiteral("valo"), {QStringLiteral("والورانت")}},
      {QStringLiteral("۲"), {QStringLiteral("کانتر استرایک ۲")}},
      {QStringLiteral("  VALO  "), {QStringLiteral("والورانت")}},
      // The mobile games match but are not listed on this system.
      {QStringLiteral("pubg"), {}},
  };
  // The cases cover a Latin query for a Persian title, a Persian digit, and capitals with blanks
  // around them. The pubg case has to stay last, because the steps after the loop use the empty
  // state it leaves behind.
  for (const auto& c : cases) {
    games->searchField()->clear();
    typeText(games->searchField(), c.query);
    EXPECT_EQ(shownNames(), c.names) << c.query.toStdString();
    // isHidden() reads the widget's own flag and not whether it is on screen, so this holds
    // although the games tab is selected only further down.
    EXPECT_EQ(games->emptyState()->isHidden(), !c.names.isEmpty());
  }
  auto* support = games->emptyState()->findChild<QPushButton*>(QStringLiteral("messageSupport"));
  ASSERT_NE(support, nullptr);
  EXPECT_EQ(support->text(), QStringLiteral("پیام به پشتیبانی"));
  shell->select(1);
  QTest::mouseClick(support, Qt::LeftButton);
  // Comparing the whole list also rules out a second link opened by the same click.
  EXPECT_EQ(app.links.opened, QList<QUrl>{links::supportChat()});
  // Latin as Persian, the text stands at the start side, beside the search icon (right to left).
  QCoreApplication::processEvents();
  for (const QString& typed : {QStringLiteral("valo"), QStringLiteral("والو")}) {
    games->searchField()->clear();
    typeText(games->searchField(), typed);
    // The cursor's centre has to lie in the right half of the field. Latin text laid out left to
    // right would put it near the left edge after four letters.
    EXPECT_GT(games->searchField()->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x(), games->searchField()->width() / 2) << typed.toStdString();
  }
}

TEST_F(TabsTest, GameRowsShowTheirRegionsPing) {
  start(profileJson(20, 30, 12.5));
  app.state->measurePings();
  // Results may arrive while the round is still going, so the wait asks for both: some pings known
  // and the measurement over.
  ASSERT_TRUE(UiApp::waitFor([&] { return !app.state->pings().isEmpty() && !app.state->measuring(); }));
  const QList<gamesTab::detail::GameRow*> rows = games->rows();
  ASSERT_EQ(rows.size(), 3);
  // Valorant and CS2 go through the Middle East (70: good), Battlefield through Turkey (71: warn).
  EXPECT_EQ(rows[0]->pingLook().text, QStringLiteral("۷۰"));
  // 70 is the last good value and 71 the first that warns, so these two rows pin down the border
  // between the bands.
  EXPECT_EQ(rows[0]->pingLook().color, theme::color(theme::good));
  EXPECT_EQ(rows[1]->pingLook().color, theme::color(theme::warn));
  EXPECT_EQ(rows[0]->regionLabel()->plainText(), QStringLiteral("از مسیر خاورمیانه"));
  EXPECT_EQ(rows[0]->badge()->icon(), Icon::computer);
  EXPECT_FALSE(rows[0]->tappable());
  EXPECT_EQ(pingBadgeLook(121).color, theme::color(theme::bad));
  EXPECT_EQ(pingBadgeLook(std::nullopt).text, QStringLiteral("—"));
  EXPECT_EQ(pingBadgeLook(std::nullopt).color, theme::color(theme::muted));
  // The tolerance leaves room for an alpha rounded to one of 255 steps: 31 / 255 is 0.1216.
  EXPECT_NEAR(pingBadgeLook(40).fill.alphaF(), 0.12, 0.01);
}

// One profile of 30 days serves every case; the loop overwrites days, data and name. The fill is
// days left over 30, held between 0 and 1: 45 days give 1.0, 5 give 0.167 and -3 give 0. The
// warning belongs to a plan that still runs but is short of days, so at 0 days it is gone and the
// badge changes instead.
TEST(PlanCard, RatioBadgeWarningAndFigures) {
  Profile p;
  p.totalDays = 30;
  const struct {
    const char* what;
    int daysLeft;
    // No value means there is no data figure to show, which differs from 0: that ends the plan
    // even with 20 days left. The -0.04 case guards the rounding to one decimal, which must not
    // print a minus sign before a zero.
    std::optional<double> gbLeft;
    QString name;
    QString badge, days;
    std::optional<QString> gb;
    double fill;
    bool gradient, warning;
  } cases[] = {
      {"more days than the plan", 45, std::nullopt, QStringLiteral("Pro"), QStringLiteral("فعال"), QStringLiteral("۴۵"), std::nullopt, 1.0, true, false},
      {"five of thirty", 5, 12.34, QStringLiteral("Pro"), QStringLiteral("فعال"), QStringLiteral("۵"), QStringLiteral("۱۲٫۳ گیگ"), 5.0 / 30, false, true},
      {"no day left", 0, 3, QStringLiteral("Pro"), QStringLiteral("تموم شده"), QStringLiteral("۰"), QStringLiteral("۳٫۰ گیگ"), 0, false, false},
      {"no data left", 20, 0, QString(), QStringLiteral("تموم شده"), QStringLiteral("۲۰"), QStringLiteral("۰٫۰ گیگ"), 20.0 / 30, true, false},
      {"negative data", 20, -2.5, QStringLiteral("Pro"), QStringLiteral("تموم شده"), QStringLiteral("۲۰"), QStringLiteral("۰٫۰ گیگ"), 20.0 / 30, true, false},
      {"data just under nothing", 20, -0.04, QStringLiteral("Pro"), QStringLiteral("تموم شده"), QStringLiteral("۲۰"), QStringLiteral("۰٫۰ گیگ"), 20.0 / 30, true, false},
      {"negative days", -3, std::nullopt, QStringLiteral("Pro"), QStringLiteral("تموم شده"), QStringLiteral("۰"), std::nullopt, 0, false, false},
  };
  for (const auto& c : cases) {
    p.daysLeft = c.daysLeft;
    p.gbLeft = c.gbLeft;
    p.name = c.name;
    const PlanCardLook l = planCardLook(planCardInputs(p));
    SCOPED_TRACE(c.what);
    EXPECT_EQ(l.planName, c.name.isEmpty() ? QStringLiteral("اشتراک گیمینگ") : c.name);
    EXPECT_EQ(l.badgeText, c.badge);
    // The expected colour follows from the expected word, so badge text and colour are checked as
    // a pair.
    EXPECT_EQ(l.badgeColor, theme::color(c.badge == QStringLiteral("فعال") ? theme::good : theme::bad));
    EXPECT_EQ(l.daysText, c.days);
    EXPECT_EQ(l.gbText, c.gb);
    EXPECT_NEAR(l.fill, c.fill, 1e-9);
    EXPECT_EQ(l.gradientFill, c.gradient);
    EXPECT_EQ(l.warning.has_value(), c.warning);
  }
}

// Each pass builds its own app, with 21 and then 4 days left of 30, and measures the same label.
// Only the second has the warning.
TEST(PlanCard, TheRunningOutWarningMovesNoRowAboveIt) {
  // The days number's row, in the account tab, without and with the warning.
  std::optional<int> daysY[2];
  std::optional<QFont> daysFont;
  for (int running = 0; running < 2; ++running) {
    UiApp app;
    app.storeSession(profileJson(running ? 4 : 21, 30, 12.5));
    app.show();
    ASSERT_TRUE(UiApp::waitFor([&] { return qobject_cast<Shell*>(app.root->face()) && !app.state->refreshing(); }));
    auto* shell = static_cast<Shell*>(app.root->face());
    shell->select(2);
    auto* account = static_cast<AccountScreen*>(shell->tab(2));
    // Lets pending layout work finish, as the position read below would otherwise be that of an
    // earlier layout.
    QCoreApplication::processEvents();
    ASSERT_EQ(account->planCard()->look().warning.has_value(), bool(running));
    // The point is the label's bottom edge in the card's coordinates, so a label that moved and
    // one that grew both show up as a difference.
    daysY[running] = account->planCard()->days()->mapTo(account->planCard(), QPoint(0, account->planCard()->days()->height())).y();
    // Copied out because the widget goes away with the app at the end of the pass.
    daysFont = account->planCard()->days()->font();
  }
  EXPECT_EQ(daysY[1], daysY[0]);
  // The heaviest weight the shipped text family has, not one it would have to stand in for.
  const QString family = QFontInfo(*daysFont).family();
  int heaviest = 0;
  for (const QString& style : QFontDatabase::styles(family)) heaviest = std::max(heaviest, QFontDatabase::weight(family, style));
  EXPECT_EQ(daysFont->weight(), heaviest);
}

TEST_F(TabsTest, AccountItemsFooterAndLinks) {

  start(profileJson(20, 30, 12.5));
  ASSERT_NE(account->planCard(), nullptr);
  EXPECT_FALSE(account->planCard()->isHidden());
  EXPECT_TRUE(account->noProfilePanel()->isHidden());
  const QList<accountTab::detail::Item*> items = account->items();
  ASSERT_EQ(items.size(), 4);
  EXPECT_EQ(items[0]->titleLabel()->plainText(), QStringLiteral("تمدید یا خرید اشتراک"));
  EXPECT_TRUE(items[0]->hasChevron());
  EXPECT_TRUE(items[3]->danger());
  EXPECT_FALSE(items[3]->hasChevron());
  EXPECT_EQ(items[3]->badge()->look().iconColor, theme::color(theme::bad));
  EXPECT_EQ(account->footer()->plainText(), QStringLiteral("VELMOR Gaming · نسخه‌ی ۱.۰.۰"));
  shell->select(2);
  // Stops before the fourth item, which is sign-out and opens a dialog instead of a link.
  for (int i = 0; i < 3; ++i) QTest::mouseClick(items[i], Qt::LeftButton);
  EXPECT_EQ(app.links.opened, (QList<QUrl>{links::subscriptionBot(), links::subscriptionBot(), links::supportChat()}));
}

TEST_F(TabsTest, WithoutAProfileTheLoadingPanelShows) {
  start(std::nullopt);
  // With a session but no profile, the card and the panel swap places.
  EXPECT_TRUE(account->planCard()->isHidden());
  EXPECT_FALSE(account->noProfilePanel()->isHidden());
}

TEST_F(TabsTest, LogoutDialogNoAndOutsideKeepTheUserYesSignsOut) {
  start(profileJson(20, 30, 12.5));
  shell->select(2);
  accountTab::detail::Item* logout = account->items().last();

  QTest::mouseClick(logout, Qt::LeftButton);
  ASSERT_NE(account->dialog(), nullptr);
  EXPECT_EQ(account->dialog()->titleLabel()->plainText(), QStringLiteral("از حسابت خارج می‌شی؟"));
  ASSERT_EQ(account->dialog()->buttons().size(), 2);
  EXPECT_EQ(account->dialog()->buttons()[0]->text(), QStringLiteral("نه، بمونم"));
  QTest::mouseClick(account->dialog()->buttons()[0], Qt::LeftButton);
  // Checked without a wait: dialog() has to be null as soon as the click has been handled.
  EXPECT_EQ(account->dialog(), nullptr);

  QTest::mouseClick(logout, Qt::LeftButton);
  ASSERT_NE(account->dialog(), nullptr);
  // A point near the dialog widget's corner, which lies outside its panel.
  QTest::mouseClick(account->dialog(), Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_EQ(account->dialog(), nullptr);
  // Gives a sign-out started by mistake time to show before the state is checked.
  QTest::qWait(50);
  EXPECT_EQ(app.state->authStatus(), AuthStatus::signedIn);
  EXPECT_TRUE(app.vpn->stopCalls().isEmpty());

  QTest::mouseClick(logout, Qt::LeftButton);
  QTest::mouseClick(account->dialog()->buttons()[1], Qt::LeftButton);
  // Signing out runs asynchronously, so the status is read only once the login face is up.
  ASSERT_TRUE(UiApp::waitFor([&] { return app.root->faceName() == QLatin1String("login"); }));
  EXPECT_EQ(app.state->authStatus(), AuthStatus::signedOut);
}

TEST_F(TabsTest, WhileSignOutIsUnderWayTheRowSaysSoAndTakesNoSecondPress) {
  start(profileJson(20, 30, 12.5));
  shell->select(2);
  accountTab::detail::Item* logout = account->items().last();
  // The sign-out stops where it reads the session to tell the backend.
  app.kv->held.insert(QStringLiteral("session"));
  QTest::mouseClick(logout, Qt::LeftButton);
  QTest::mouseClick(account->dialog()->buttons()[1], Qt::LeftButton);
  ASSERT_TRUE(UiApp::waitFor([&] { return app.state->signingOut(); }));
  ASSERT_TRUE(UiApp::waitFor([&] { return logout->working(); }, 1000));
  EXPECT_EQ(logout->titleLabel()->plainText(), QStringLiteral("در حال خروج…"));
  EXPECT_TRUE(logout->spinner()->isVisible());
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(logout);
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("در حال خروج…"));
  // A screen reader must find nothing to press: either no action interface or one without actions.
  EXPECT_TRUE(a->actionInterface() == nullptr || a->actionInterface()->actionNames().isEmpty());
  EXPECT_EQ(logout->focusPolicy(), Qt::NoFocus);
  // Neither a click nor a key opens the confirmation again.
  QTest::mouseClick(logout, Qt::LeftButton);
  // QTest sends the key straight to the widget, whatever its focus policy, so this tests the row's
  // own key handling too.
  QTest::keyClick(logout, Qt::Key_Space);
  EXPECT_EQ(account->dialog(), nullptr);

  // The key is released before the gate opens, so that later reads of the session are not held in
  // turn.
  app.kv->held.clear();
  app.kv->gate.open();
  ASSERT_TRUE(UiApp::waitFor([&] { return app.root->faceName() == QLatin1String("login"); }));
}

}  // namespace
}  // namespace velmor::test
