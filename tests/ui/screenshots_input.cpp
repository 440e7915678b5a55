// The hover and focus looks: for each kind of control, one picture of it at rest, under the pointer
// and with the keyboard's focus, side by side (a field has no hover look: at rest and focused).
#include "controls/connect_button.h"
#include "controls/game_card.h"
#include "controls/modal_dialog.h"
#include "controls/snack_bar.h"
#include "controls/text_field.h"
#include "screens/account/account_screen.h"
#include "screens/games/games_screen.h"
#include "screens/home/home_screen.h"
#include "screens/home/rows.h"
#include "screens/login/login_screen.h"
#include "screens/nav_bar.h"
#include "screens/route_finder/route_finder_screen.h"
#include "screens/shell.h"
#include "screenshots.h"
#include "support/connect_harness.h"
#include "theme.h"

#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <functional>

namespace velmor::test {

namespace {

constexpr int kMargin = 14;  // of the window around the control
constexpr int kGap = 10;     // between the looks

// The window's picture around `w`, as it is now: a hover or a focus changes no animation, a repaint
// is all it needs.
QImage around(UiApp& app, QWidget* w) {
  QTest::qWait(30);
  const QRect r = QRect(w->mapTo(app.root.get(), QPoint(0, 0)), w->size()).adjusted(-kMargin, -kMargin, kMargin, kMargin);
  return app.root->grab(r.intersected(app.root->rect())).toImage();
}

void reveal(QWidget* w) {
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
    if (auto* scroll = qobject_cast<QScrollArea*>(p)) {
      QScrollBar* bar = scroll->verticalScrollBar();
      bar->setValue(bar->value() + w->mapTo(scroll->viewport(), w->rect().center()).y() - scroll->viewport()->height() / 2);
    }
  }
}

// At rest, under the pointer (when `hover`) and focused, one beside the other, right to left as the
// window reads.
void saveLooks(UiApp& app, QWidget* w, const QString& name, bool hover = true) {
  app.root->activateWindow();
  check(QTest::qWaitForWindowActive(app.root.get()), "active window");
  reveal(w);
  QTest::mouseMove(app.root.get(), QPoint(1, 1));
  settle();
  QList<QImage> looks{around(app, w)};
  if (hover) {
    QTest::mouseMove(w, w->rect().center());
    check(UiApp::waitFor([&] { return w->underMouse(); }, 1000), "under the pointer");
    looks.append(around(app, w));
    QTest::mouseMove(app.root.get(), QPoint(1, 1));
  }
  w->setFocus(Qt::TabFocusReason);
  check(w->hasFocus(), "focused");
  looks.append(around(app, w));
  const QImage& first = looks.first();
  QImage sheet(int(looks.size()) * (first.width() + kGap) - kGap, first.height(), QImage::Format_ARGB32_Premultiplied);
  sheet.setDevicePixelRatio(first.devicePixelRatio());
  sheet.fill(theme::color(theme::background));
  QPainter p(&sheet);
  const qreal step = (first.width() + kGap) / first.devicePixelRatio();
  for (int i = 0; i < looks.size(); ++i) p.drawImage(QPointF(sheet.width() / first.devicePixelRatio() - (i + 1) * step + kGap / first.devicePixelRatio(), 0), looks[i]);
  p.end();
  saveImage(sheet, name);
}

void quietSignIn(UiApp& app) {
  check(signIn(app, profileWithRelay()), "signed in");
  shellOf(app)->snackBar()->dismiss();
}

}  // namespace

void inputScreenshots() {
  const struct {
    const char* name;
    std::function<QWidget*(UiApp&)> find;
  } controls[] = {
      {"looks-connect-button", [](UiApp& app) -> QWidget* { return homeOf(app)->connectButton(); }},
      {"looks-row", [](UiApp& app) -> QWidget* { return homeOf(app)->bestRouteButton(); }},
      {"looks-region-segment", [](UiApp& app) -> QWidget* { return homeOf(app)->regionPicker()->segments()[1]; }},
      {"looks-game-card", [](UiApp& app) -> QWidget* { return homeOf(app)->gameCards()[0]; }},
      {"looks-nav-cell", [](UiApp& app) -> QWidget* { return shellOf(app)->navBar()->cells()[1]; }},
      {"looks-switch", [](UiApp& app) -> QWidget* { return homeOf(app)->autoSwitchRow()->toggle(); }},
      {"looks-chip",
       [](UiApp& app) -> QWidget* {
         homeOf(app)->openRouteFinder();
         return static_cast<RouteFinderScreen*>(shellOf(app)->page())->depthChoices()[1];
       }},
      {"looks-primary-button",
       [](UiApp& app) -> QWidget* {
         homeOf(app)->openRouteFinder();
         return static_cast<RouteFinderScreen*>(shellOf(app)->page())->startButton();
       }},
      {"looks-dialog-button",
       [](UiApp& app) -> QWidget* {
         shellOf(app)->select(2);
         settle();
         auto* account = static_cast<AccountScreen*>(shellOf(app)->tab(2));
         account->items().last()->tap();
         return account->dialog()->buttons()[1];
       }},
  };
  for (const auto& c : controls) {
    UiApp app;
    quietSignIn(app);
    QWidget* w = c.find(app);
    if (check(w != nullptr, c.name)) saveLooks(app, w, QString::fromLatin1(c.name));
  }
  {
    UiApp app;
    quietSignIn(app);
    shellOf(app)->select(1);
    saveLooks(app, static_cast<GamesScreen*>(shellOf(app)->tab(1))->searchField(), QStringLiteral("looks-field"), false);
  }
}

}  // namespace velmor::test
