#include "controls/column_scroll_bar.h"

#include "theme.h"

#include <QEvent>
#include <QLayout>
#include <QScrollArea>

namespace velmor {

ColumnScrollBar::ColumnScrollBar(QScrollArea* area, QWidget* column)
    : QScrollBar(Qt::Vertical, area), area_(area), column_(column) {
  setObjectName(QStringLiteral("columnScrollBar"));
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QScrollBar* inner = area->verticalScrollBar();
  auto follow = [this, inner] {
    setRange(inner->minimum(), inner->maximum());
    setPageStep(inner->pageStep());
    setSingleStep(inner->singleStep());
    setValue(inner->value());
    setVisible(inner->maximum() > inner->minimum());
    place();
  };
  connect(inner, &QScrollBar::rangeChanged, this, follow);
  connect(inner, &QScrollBar::valueChanged, this, &QScrollBar::setValue);
  connect(this, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
  area->installEventFilter(this);
  column->installEventFilter(this);
  follow();
}

bool ColumnScrollBar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::LayoutDirectionChange)
    place();
  return QScrollBar::eventFilter(watched, event);
}

void ColumnScrollBar::place() {
  if (!column_) return;
  // The column's content, not the room its layout keeps for shadows around it. From the layout's
  // margins, not its contentsRect(), which is empty from the layout's invalidation until its next
  // activation (a page that rebuilds its rows would leave the bar at the column's left).
  const QRect inner =
      column_->layout() ? column_->rect().marginsRemoved(column_->layout()->contentsMargins()) : column_->rect();
  const QRect column(column_->mapTo(area_, inner.topLeft()), inner.size());
  const int width = sizeHint().width();
  const int gap = theme::page::scrollBarGap;
  // The column's start side: its right in right-to-left, inside the page's side margin.
  const int x = area_->layoutDirection() == Qt::RightToLeft ? column.right() + 1 + gap : column.left() - gap - width;
  setGeometry(x, 0, width, area_->height());
  raise();
}

}  // namespace velmor
