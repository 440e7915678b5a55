#pragma once
// The floating navigation bar under the signed-in face: one cell per tab, the selected one lit.

#include "controls/icons.h"
#include "controls/pressable.h"

#include <QColor>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>

namespace velmor {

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

}  // namespace velmor
