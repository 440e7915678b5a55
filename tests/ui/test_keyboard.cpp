// What a desktop user expects of the keyboard: Tab in reading order on every screen, and the keys
// that press, move, close and switch.
#include "controls/chip.h"
#include "controls/connect_button.h"
#include "controls/game_card.h"
#include "controls/gradient_button.h"
#include "controls/modal_dialog.h"
#include "controls/panel.h"
#include "controls/snack_bar.h"
#include "controls/switch.h"
#include "controls/text_button.h"
#include "controls/text_field.h"
#include "screens/account/account_screen.h"
#include "screens/games/games_screen.h"
#include "screens/home/home_screen.h"
#include "screens/home/region_picker.h"
#include "screens/home/info_card.h"
#include "screens/home/ping_card.h"
#include "screens/home/rows.h"
#include "screens/login/login_screen.h"
#include "screens/nav_bar.h"
#include "screens/route_finder/route_finder_screen.h"
#include "screens/shell.h"
#include "support/input_harness.h"
#include "theme.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

namespace velmor::test {
namespace {

// The login face, nobody signed in, in the active window.
void loginApp(UiApp& app) {
  // An ASSERT returns from this helper alone, so the calling test carries on even if the login
  // face never shows.
  app.show();
  ASSERT_TRUE(UiApp::waitFor([&] { return app.root->faceName() == QLatin1String("login"); }));
  // QApplication::focusWidget() is null while none of the application's windows is active, so
  // activation has to be finished before the first Tab.
  app.root->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(app.root.get()));
}

// Puts the object name and the accessible name on either side of a bar. A null widget gives
// "(none)", which has no bar, so names() turns it into an empty string and lost focus shows up as
// a blank entry in the comparison.
QString nameOf(QWidget* w) {
  if (!w) return QStringLiteral("(none)");
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  const QString name = a ? a->text(QAccessible::Name) : QString();
  return w->objectName() + QLatin1Char('|') + name;
}

// The key goes to whatever holds the focus, or to the window while nothing does. Focus is recorded
// after each press, so the first entry is where the first Tab landed, not where the walk began.
QStringList tabWalk(QWidget* window, int steps, bool next = true) {
  QStringList seen;
  for (int i = 0; i < steps; ++i) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so the backward walk sends
    // exactly that pair.
    QTest::keyClick(target, next ? Qt::Key_Tab : Qt::Key_Backtab, next ? Qt::NoModifier : Qt::ShiftModifier);
    seen.append(nameOf(QApplication::focusWidget()));
  }
  return seen;
}

// The names Tab walks through, one lap and the first of the next.
const QStringList kBar{QStringLiteral("اتصال"), QStringLiteral("بازی‌ها"), QStringLiteral("حساب من")};

// Cuts at the first bar only, so an accessible name that itself contains one stays whole.
QStringList names(const QStringList& walk) {
  QStringList out;
  for (const QString& s : walk) out.append(s.section(QLatin1Char('|'), 1));
  return out;
}

// Repeating the first name at the end is what proves that the focus wraps. With the bar, {a, b}
// becomes a, b, the three tabs and a again, six entries. Without it the list must not be empty,
// because first() needs an element.
QStringList lap(QStringList screen, bool withBar = true) {
  if (withBar) screen.append(kBar);
  screen.append(screen.first());
  return screen;
}

TEST(TabOrder, EachScreenTopToBottomAndRightToLeftThenTheBarAndRound) {
  const struct {
    const char* screen;
    std::function<void(UiApp&)> open;
    // Includes the repeated first name, so its size is also the number of Tab presses: 12 controls
    // on home, 3 tabs and the repeat make 16.
    QStringList order;
  } cases[] = {
      {"home", [](UiApp&) {},
       lap({QStringLiteral("اتصال"), QStringLiteral("پینگ بسنج"), QStringLiteral("خودکار"), QStringLiteral("ترکیه"),
            QStringLiteral("خاورمیانه"), QStringLiteral("پیدا کردن بهترین مسیر"), QStringLiteral("تعویض خودکار مسیر"),
            QStringLiteral("تعویض خودکار مسیر"), QStringLiteral("همه"), QStringLiteral("والورانت"),
            QStringLiteral("بتلفیلد ۶"), QStringLiteral("کانتر استرایک ۲")})},
      {"games", [](UiApp& app) { shellOf(app)->select(1); },
       lap({QStringLiteral("جستجوی بازی (فارسی یا انگلیسی)")})},
      {"account", [](UiApp& app) { shellOf(app)->select(2); },
       lap({QStringLiteral("تمدید یا خرید اشتراک"), QStringLiteral("دعوت از دوستان"), QStringLiteral("پشتیبانی"),
            QStringLiteral("خروج از حساب")})},
      // A full page keeps the focus to itself: the tabs and the bar under it take none.
      {"route finder", [](UiApp& app) { homeOf(app)->openRouteFinder(); },
       lap({QStringLiteral("برگشت"), QStringLiteral("ترکیه"), QStringLiteral("آلمان"), QStringLiteral("عربستان"),
            QStringLiteral("امارات"), QStringLiteral("سریع"), QStringLiteral("معمولی"), QStringLiteral("دقیق"),
            QStringLiteral("۴"), QStringLiteral("۸"), QStringLiteral("۱۶"), QStringLiteral("۳۲"), QStringLiteral("شروع تست")},
           false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    // A new app for each case, so that neither the focus nor an opened page carries over from the
    // one before.
    UiApp app;
    signedInApp(app);
    c.open(app);
    const QStringList forward = names(tabWalk(app.root.get(), int(c.order.size())));
    EXPECT_EQ(forward, c.order);
    // Shift+Tab walks the same lap backwards.
    QStringList expected = c.order.mid(0, c.order.size() - 1);
    // The forward walk has ended on the first control again, so the first Shift+Tab must land on
    // the last one. An order of a, b, a is cut to a, b and reversed to b, a.
    std::reverse(expected.begin(), expected.end());
    const QStringList backward = names(tabWalk(app.root.get(), int(expected.size()), false));
    EXPECT_EQ(backward, expected);
  }
}

TEST(TabOrder, TheLoginScreenFromTheFieldToTheBotPanel) {
  UiApp app;
  loginApp(app);
  // Four controls and the return to the field take five presses; the login face has no tabs, hence
  // no bar in the lap.
  EXPECT_EQ(names(tabWalk(app.root.get(), 5)),
            lap({QStringLiteral("کد اشتراک"), QStringLiteral("چسباندن"), QStringLiteral("ورود"), QStringLiteral("کد اشتراک نداری؟")},
                false));
}

TEST(TabOrder, EachFocusedControlIsScrolledIntoViewClearOfTheBar) {
  UiApp app;
  signedInApp(app);
  // Small enough that the home page overflows and has to scroll.
  app.root->resize(900, 520);
  QScrollArea* scroll = homeOf(app)->scrollArea();
  // Without a scroll range everything would already be in view and the checks below would prove
  // nothing.
  ASSERT_TRUE(UiApp::waitFor([&] { return scroll->verticalScrollBar()->maximum() > 0; }));
  // This is relative to the bar's parent, while the controls are mapped to the root window. The
  // two can be compared only as long as both origins coincide.
  const QRect bar = shellOf(app)->navBar()->geometry();
  // Down the page and back up it.
  for (bool next : {true, false}) {
    for (int i = 0; i < 12; ++i) {
      tabWalk(app.root.get(), 1, next);
      QWidget* f = QApplication::focusWidget();
      // The walk also passes over the tabs, which lie outside the scrolled page and have no place
      // in its viewport.
      if (!homeOf(app)->isAncestorOf(f)) continue;
      SCOPED_TRACE(nameOf(f).toStdString());
      const QRect inView(f->mapTo(scroll->viewport(), QPoint(0, 0)), f->size());
      // The whole rectangle has to be inside, so a control that is half scrolled in fails.
      EXPECT_TRUE(scroll->viewport()->rect().contains(inView)) << inView.y();
      // A separate check, since a control can lie inside the viewport and still be covered by the
      // bar floating over it.
      EXPECT_FALSE(QRect(f->mapTo(app.root.get(), QPoint(0, 0)), f->size()).intersects(bar)) << inView.y();
    }
  }
}

TEST(Keys, SpaceAndEnterPressArrowsMoveWithinThePickerAndTheChips) {
  UiApp app;
  signedInApp(app);
  RegionPicker* picker = homeOf(app)->regionPicker();
  QList<Pressable*> segments = picker->segments();
  ASSERT_EQ(segments.size(), 3);
  segments[0]->setFocus(Qt::TabFocusReason);
  // Right to left: Left is onward, Right is back; the ends stay.
  QTest::keyClick(segments[0], Qt::Key_Left);
  EXPECT_EQ(QApplication::focusWidget(), segments[1]);
  QTest::keyClick(segments[1], Qt::Key_Left);
  QTest::keyClick(segments[2], Qt::Key_Left);
  EXPECT_EQ(QApplication::focusWidget(), segments[2]);
  QTest::keyClick(segments[2], Qt::Key_Right);
  EXPECT_EQ(QApplication::focusWidget(), segments[1]);
  EXPECT_EQ(picker->selected(), QStringLiteral("auto"));  // moving is not choosing
  QTest::keyClick(segments[1], Qt::Key_Return);
  EXPECT_EQ(app.state->regionChoice(), QStringLiteral("turkey"));
  // QTest delivers the key to the widget it is given, whether or not that one has the focus; here
  // the focus is still on segments[1].
  QTest::keyClick(segments[0], Qt::Key_Space);
  EXPECT_EQ(app.state->regionChoice(), QStringLiteral("auto"));

  homeOf(app)->openRouteFinder();
  RouteFinderScreen* finder = finderOf(app);
  ASSERT_TRUE(finder);
  QList<Chip*> depths = finder->depthChoices();
  depths[0]->setFocus(Qt::TabFocusReason);
  QTest::keyClick(depths[0], Qt::Key_Left);
  EXPECT_EQ(QApplication::focusWidget(), depths[1]);
  // The focus has moved to the second chip while the depth is still that of the first, so here too
  // moving does not choose.
  EXPECT_EQ(finder->routeFinder().depth(), TestDepth::quick);
  QTest::keyClick(depths[1], Qt::Key_Space);
  EXPECT_EQ(finder->routeFinder().depth(), TestDepth::standard);
  // The arrows stay within one card's chips.
  QTest::keyClick(finder->depthChoices()[1], Qt::Key_Left);
  // The chips are asked for again instead of using depths, which was taken before the choice
  // changed. This is the last depth chip, so Down may neither wrap to the first nor cross to the
  // next card.
  QTest::keyClick(finder->depthChoices()[2], Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), finder->depthChoices()[2]);
}

// Qt's buttons take Space alone outside a dialog; the kit's take Enter too.
TEST(Keys, EnterPressesEachKindOfButton) {
  UiApp app;
  signedInApp(app);
  const auto enter = [](QWidget* w) {
    w->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w, Qt::Key_Return);
  };
  // Read beforehand, so the check holds whichever way the setting starts.
  const bool autoSwitch = app.state->autoSwitch();
  enter(homeOf(app)->autoSwitchRow()->toggle());
  EXPECT_NE(app.state->autoSwitch(), autoSwitch) << "switch";
  enter(homeOf(app)->connectButton());
  // Connecting and connected both count; only the press is under test, not how far the connection
  // has got.
  EXPECT_NE(app.state->vpnState(), VpnState::disconnected) << "connect button";
  // The toggle that disconnects is sent only once the connection has settled, and the second wait
  // lets the rest of the test start from an idle state.
  ASSERT_TRUE(UiApp::waitFor([&] { return !app.state->busy(); }));
  app.state->toggle();
  ASSERT_TRUE(UiApp::waitFor([&] { return app.state->vpnState() == VpnState::disconnected && !app.state->busy(); }));

  homeOf(app)->openRouteFinder();
  enter(finderOf(app)->depthChoices()[2]);
  EXPECT_EQ(finderOf(app)->routeFinder().depth(), TestDepth::deep) << "chip";
  // Escape closes the route finder, so the account tab is not left beneath a full page.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

  shellOf(app)->select(2);
  // The last item is signing out, which asks for confirmation first.
  accountOf(app)->items().last()->tap();
  ASSERT_TRUE(accountOf(app)->dialog());
  enter(accountOf(app)->dialog()->buttons()[0]);
  EXPECT_FALSE(accountOf(app)->dialog()) << "dialog button";
  // The first button is the refusal: the dialog is gone and the user is still signed in.
  EXPECT_EQ(app.state->authStatus(), AuthStatus::signedIn);
}

TEST(Keys, EnterPressesThePrimaryButton) {
  UiApp app;
  loginApp(app);
  auto* login = qobject_cast<LoginScreen*>(app.root->face());
  login->submitButton()->setFocus(Qt::TabFocusReason);
  // Key_Enter is the keypad's key, where the other tests send Key_Return; both have to press.
  QTest::keyClick(login->submitButton(), Qt::Key_Enter);
  // The field is empty, so this message about the missing code is the sign that the press arrived.
  EXPECT_EQ(login->errorLine()->error(), QStringLiteral("کد اشتراک رو وارد کن."));
}

TEST(Keys, EscapeClosesThePageAndTheDialog) {
  UiApp app;
  signedInApp(app);
  homeOf(app)->openRouteFinder();
  // QPointer becomes null when its object is destroyed, so the wait below asks for the page to be
  // deleted, not merely hidden.
  QPointer<QWidget> page = shellOf(app)->page();
  ASSERT_TRUE(page);
  tabWalk(app.root.get(), 2);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_TRUE(UiApp::waitFor([&] { return !page; }));
  EXPECT_TRUE(homeOf(app)->isVisible());

  shellOf(app)->select(2);
  accountOf(app)->items().last()->tap();
  ModalDialog* dialog = accountOf(app)->dialog();
  ASSERT_TRUE(dialog);
  // Tab stays on the dialog's two buttons, from the right one.
  const QList<QPushButton*> buttons = dialog->buttons();
  EXPECT_EQ(names(tabWalk(app.root.get(), 3)),
            (QStringList{buttons[0]->text(), buttons[1]->text(), buttons[0]->text()}));
  // In a right-to-left layout the first button stands on the right, so it has the larger x.
  EXPECT_GT(buttons[0]->x(), buttons[1]->x());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(accountOf(app)->dialog());
  // Escape has to count as no answer, never as agreeing to sign out.
  EXPECT_EQ(app.state->authStatus(), AuthStatus::signedIn);
}

TEST(Keys, CtrlTabAndAltDigitsSwitchTabsButNotUnderAPage) {
  UiApp app;
  signedInApp(app);
  Shell* shell = shellOf(app);
  // From wherever the focus is, the search field of the games tab included.
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int tab;
  } steps[] = {
      {Qt::Key_Tab, Qt::ControlModifier, 1},
      {Qt::Key_Tab, Qt::ControlModifier, 2},
      {Qt::Key_Tab, Qt::ControlModifier, 0},
      {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 2},
      {Qt::Key_2, Qt::AltModifier, 1},
      {Qt::Key_1, Qt::AltModifier, 0},
      {Qt::Key_3, Qt::AltModifier, 2},
  };
  // Each step starts from the tab the last one left, so the order of the rows matters. From 0,
  // Ctrl+Tab gives 1, 2 and wraps to 0; Ctrl+Shift+Tab wraps back to 2; then Alt+2, Alt+1 and
  // Alt+3 give 1, 0 and 2.
  for (const auto& s : steps) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : app.root.get();
    QTest::keyClick(target, s.key, s.modifiers);
    EXPECT_EQ(shell->index(), s.tab) << int(s.key);
  }
  shell->select(1);
  qobject_cast<GamesScreen*>(shell->tab(1))->searchField()->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_3, Qt::AltModifier);
  EXPECT_EQ(shell->index(), 2);
  // The digit must be used up by the shortcut and not typed into the field as well.
  EXPECT_TRUE(qobject_cast<GamesScreen*>(shell->tab(1))->searchField()->text().isEmpty());

  shell->select(0);
  homeOf(app)->openRouteFinder();
  tabWalk(app.root.get(), 1);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_2, Qt::AltModifier);
  // Either key would have led from tab 0 to tab 1, so an index of 0 shows that neither got
  // through.
  EXPECT_EQ(shell->index(), 0);
}

}  // namespace
}  // namespace velmor::test
