/*
 * Builds a scroll area around one column: the outer layout sets the page margins, a row centres
 * the holder, and the holder's own layout takes the elements. The constructor fixes the vertical
 * room; `resizeEvent` works out the room at the sides, since that depends on the viewport's width.
 */
#include "controls/page.h"

#include "controls/column_scroll_bar.h"
#include "theme.h"

#include <QHBoxLayout>

#include <algorithm>
#include <QVBoxLayout>

namespace velmor {

ScrollPage::ScrollPage(int maxWidth, int bottomRoom, bool centreVertically, int shadowRoom, QWidget* parent)
    : QScrollArea(parent), maxWidth_(maxWidth), shadowRoom_(shadowRoom) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("page"));
  page->setAutoFillBackground(false);
  outer_ = new QVBoxLayout(page);
  // The column's own margins add the shadow room back, so the content keeps its place as long as
  // that room is no larger than these margins.
  outer_->setContentsMargins(theme::page::side, std::max(0, theme::page::top - shadowRoom), theme::page::side,
                             std::max(0, bottomRoom - shadowRoom));
  auto* row = new QHBoxLayout;
  holder_ = new QWidget(page);
  holder_->setObjectName(QStringLiteral("column"));
  holder_->setMaximumWidth(maxWidth);
  holder_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  column_ = new QVBoxLayout(holder_);
  column_->setContentsMargins(0, shadowRoom, 0, shadowRoom);
  column_->setSpacing(0);
  row->addStretch(0);
  row->addWidget(holder_, 1);
  row->addStretch(0);
  if (centreVertically) outer_->addStretch(1);
  outer_->addLayout(row);
  outer_->addStretch(1);
  setWidget(page);
  new ColumnScrollBar(this, holder_);
}

void ScrollPage::resizeEvent(QResizeEvent* e) {
  QScrollArea::resizeEvent(e);
  // The shadows' room beside the column comes out of what the window has to spare, never out of
  // the column: a narrow window clips a shadow at its edge instead of squeezing the content.
  const int spare = std::max(0, viewport()->width() - std::min(maxWidth_, viewport()->width() - 2 * theme::page::side));
  // With `maxWidth_` 400, a page side of 20 and a shadow room of 30, a viewport of 460 spares 60:
  // room 30, side 0, holder 460, content 400. A viewport of 400 spares 40: room 20, content 360.
  const int room = std::min(shadowRoom_, spare / 2);
  const int side = std::max(0, theme::page::side - room);
  const QMargins o = outer_->contentsMargins();
  outer_->setContentsMargins(side, o.top(), side, o.bottom());
  column_->setContentsMargins(room, shadowRoom_, room, shadowRoom_);
  holder_->setMaximumWidth(maxWidth_ + 2 * room);
}

}  // namespace velmor
