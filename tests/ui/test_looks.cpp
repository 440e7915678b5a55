// The hover and focus looks: every pressable control changes under the pointer and with the
// keyboard's focus, and goes back as it was; what does not press shows neither.
#include "controls/chip.h"
#include "controls/connect_button.h"
#include "controls/game_card.h"
#include "controls/gradient_button.h"
#include "controls/modal_dialog.h"
#include "controls/text_field.h"
#include "screens/home/info_card.h"
#include "screens/home/ping_card.h"
#include "screens/home/region_picker.h"
#include "screens/home/rows.h"
#include "screens/nav_bar.h"
#include "support/input_harness.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <functional>

namespace velmor::test {
namespace {

// Every pressable control of the signed-in window, and of the route finder and the dialog.
struct Target {
  const char* what;
  std::function<QWidget*(UiApp&)> find;
};

QImage shot(QWidget* w) {
  QCoreApplication::processEvents();
  return w->grab().toImage();
}

// Its picture once the changes under way (an opacity, a fade) have ended: two alike in a row.
QImage settled(QWidget* w) {
  QImage last = shot(w);
  for (int i = 0; i < 40; ++i) {
    QTest::qWait(50);
    QImage now = shot(w);
    if (now == last) return now;
    last = std::move(now);
  }
  return last;
}

TEST(Looks, EveryPressableControlChangesUnderThePointerAndWithTheFocus) {
  const Target targets[] = {
      {"connect button", [](UiApp& app) -> QWidget* { return homeOf(app)->connectButton(); }},
      {"ping card", [](UiApp& app) -> QWidget* { return homeOf(app)->pingCard(); }},
      {"region segment", [](UiApp& app) -> QWidget* { return homeOf(app)->regionPicker()->segments()[1]; }},
      {"best-route row", [](UiApp& app) -> QWidget* { return homeOf(app)->bestRouteButton(); }},
      {"switch", [](UiApp& app) -> QWidget* { return homeOf(app)->autoSwitchRow()->toggle(); }},
      {"game card", [](UiApp& app) -> QWidget* { return homeOf(app)->gameCards()[0]; }},
      {"nav cell", [](UiApp& app) -> QWidget* { return shellOf(app)->navBar()->cells()[1]; }},
      {"account row",
       [](UiApp& app) -> QWidget* {
         shellOf(app)->select(2);
         return accountOf(app)->items()[0];
       }},
      {"chip",
       [](UiApp& app) -> QWidget* {
         homeOf(app)->openRouteFinder();
         return finderOf(app)->depthChoices()[1];
       }},
      {"primary button",
       [](UiApp& app) -> QWidget* {
         homeOf(app)->openRouteFinder();
         return finderOf(app)->startButton();
       }},
      {"back button",
       [](UiApp& app) -> QWidget* {
         homeOf(app)->openRouteFinder();
         return finderOf(app)->backButton();
       }},
      {"dialog button",
       [](UiApp& app) -> QWidget* {
         shellOf(app)->select(2);
         accountOf(app)->items().last()->tap();
         return accountOf(app)->dialog()->buttons()[0];
       }},
  };
  for (const Target& t : targets) {
    SCOPED_TRACE(t.what);
    UiApp app;
    signedInApp(app);
    QWidget* w = t.find(app);
    ASSERT_TRUE(w && w->isVisible());
    // In view and clear of the floating bar, where the pointer can reach it.
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
      if (auto* scroll = qobject_cast<QScrollArea*>(p)) {
        QScrollBar* bar = scroll->verticalScrollBar();
        bar->setValue(bar->value() + w->mapTo(scroll->viewport(), w->rect().center()).y() - scroll->viewport()->height() / 2);
      }
    }
    // The pointer away in a corner of the window, where nothing reacts.
    QTest::mouseMove(app.root.get(), QPoint(2, 2));
    const QImage rest = settled(w);
    EXPECT_EQ(w->cursor().shape(), Qt::PointingHandCursor);

    QTest::mouseMove(w, w->rect().center());
    // What lies over it instead, when the pointer does not reach it.
    ASSERT_TRUE(UiApp::waitFor([&] { return w->underMouse(); }, 1000))
        << app.root->childAt(w->mapTo(app.root.get(), w->rect().center()))->metaObject()->className();
    EXPECT_NE(shot(w), rest) << "no hover look";
    QTest::mouseMove(app.root.get(), QPoint(2, 2));
    ASSERT_TRUE(UiApp::waitFor([&] { return !w->underMouse(); }, 1000));
    EXPECT_EQ(shot(w), rest) << "the hover look stays";

    w->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(w->hasFocus());
    EXPECT_NE(shot(w), rest) << "no focus ring";
  }
}

TEST(Looks, APanelWithoutAnActionShowsNoHoverAndTakesNoFocus) {
  UiApp app;
  signedInApp(app);
  QWidget* server = homeOf(app)->serverCard();
  QTest::mouseMove(app.root.get(), QPoint(2, 2));
  const QImage rest = shot(server);
  QTest::mouseMove(server, server->rect().center());
  ASSERT_TRUE(UiApp::waitFor([&] { return server->underMouse(); }, 1000));
  EXPECT_EQ(shot(server), rest);
  EXPECT_EQ(server->focusPolicy(), Qt::NoFocus);
  EXPECT_NE(server->cursor().shape(), Qt::PointingHandCursor);
}

}  // namespace
}  // namespace velmor::test
