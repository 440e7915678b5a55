/*
 * Wraps items into lines, with place() both measuring and placing them, so heightForWidth() agrees
 * with what setGeometry() does. Positions are counted from the start side and mirrored only when
 * applied.
 */
#include "controls/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace velmor {

FlowLayout::FlowLayout(int spacing, int lineSpacing, QWidget* parent)
    : QLayout(parent), spacing_(spacing), lineSpacing_(lineSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::takeAt(int index) {
  // The null for an index out of range is also what ends the destructor's loop.
  if (index < 0 || index >= items_.size()) return nullptr;
  return items_.takeAt(index);
}

int FlowLayout::heightForWidth(int width) const { return place(QRect(0, 0, width, 0), false); }

// The size with everything on one line: widths 40 and 60 with spacing 8 give 108.
QSize FlowLayout::sizeHint() const {
  int w = 0, h = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    if (w > 0) w += spacing_;
    w += item->sizeHint().width();
    h = std::max(h, item->sizeHint().height());
  }
  return QSize(w, h);
}

QSize FlowLayout::minimumSize() const {
  QSize s;
  for (QLayoutItem* item : items_) s = s.expandedTo(item->minimumSize());
  return s;
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  place(rect, true);
}

// Lays the items out line by line from the start side; gives the height used.
int FlowLayout::place(const QRect& rect, bool apply) const {
  const bool rtl = parentWidget() ? parentWidget()->layoutDirection() == Qt::RightToLeft : false;
  int x = 0, y = 0, lineHeight = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize s = item->sizeHint();
    // x already includes the spacing: at width 100, 48 + 60 wraps. An item wider than the line
    // stays where it is if it comes first, so no empty line arises.
    if (x > 0 && x + s.width() > rect.width()) {
      x = 0;
      y += lineHeight + lineSpacing_;
      lineHeight = 0;
    }
    if (apply) {
      // QRect::right() is left + width - 1, hence the + 1: in a rect from 0 to 99, a first item 40
      // wide starts at 60.
      const int left = rtl ? rect.right() + 1 - x - s.width() : rect.left() + x;
      item->setGeometry(QRect(QPoint(left, rect.top() + y), s));
    }
    x += s.width() + spacing_;
    lineHeight = std::max(lineHeight, s.height());
  }
  return y + lineHeight;
}

}  // namespace velmor
