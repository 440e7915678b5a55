#pragma once
// The signed-in face: the three tabs (home, games, account) kept alive in one stack under the
// floating navigation bar, and the one place where the state's messages show, as snack bars.

#include "controls/covered.h"
#include "controls/icons.h"
#include "controls/pressable.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QStackedWidget;

namespace velmor {

class AppState;
class Backdrop;
class LinkOpener;
class SnackBar;

struct NavTab {
  QString label;
  Icon inactive;
  Icon active;
};
// The tabs in the bar's order; the bar runs right to left, so the first is at the right end.
const QList<NavTab>& navTabs();

struct NavCellLook {
  QRectF icon;
  QRectF label;
  bool gradientIcon = false;  // the visible tab's icon is drawn with the brand gradient
  Icon glyph = Icon::power;
  QColor iconColor;
  QString text;
  QColor labelColor;
  int labelWeight = 500;
};
NavCellLook navCellLook(int tab, bool visible, QSizeF cell);

// Where the bar floats in a window of `window` whose bottom system inset is `bottomInset`.
QRect navBarGeometry(QSize window, int bottomInset);

class NavCell : public Pressable {
  Q_OBJECT
 public:
  NavCell(int tab, QWidget* parent);
  NavCellLook look() const { return navCellLook(tab_, isSelected(), size()); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int tab_;
};

class NavBar : public QWidget {
  Q_OBJECT
 public:
  NavBar(int index, std::function<void(int)> onSelect, QWidget* parent = nullptr);
  void setIndex(int index);
  int index() const { return index_; }
  const QList<NavCell*>& cells() const { return cells_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int index_;
  QList<NavCell*> cells_;
};

class Shell : public QWidget {
  Q_OBJECT
 public:
  Shell(AppState& state, LinkOpener& links, QWidget* parent = nullptr);
  ~Shell() override;

  int index() const { return index_; }
  void select(int index);
  QWidget* tab(int index) const;
  NavBar* navBar() const { return navBar_; }
  SnackBar* snackBar() const { return snackBar_; }
  // Shows `page` as a full page over the tabs and the bar, until it is deleted; the shell owns it.
  void openPage(QWidget* page);
  QWidget* page() const { return page_; }
  // How many messages this shell has shown.
  int shownCount() const { return shownCount_; }

 protected:
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  // Shows a sentence the state raised, once.
  void showMessage(const QString& sentence);

  AppState& state_;
  int index_ = 0;
  Backdrop* backdrop_;
  QStackedWidget* stack_;
  NavBar* navBar_;
  SnackBar* snackBar_;
  QPointer<QWidget> page_;
  // The tabs and the bar, while a page covers them.
  Covered covered_;
  bool firstFrameSeen_ = false;
  std::optional<QString> awaitingClear_;
  int shownCount_ = 0;
};

}  // namespace velmor
