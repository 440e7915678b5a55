#include "controls/page.h"

#include "controls/column_scroll_bar.h"
#include "theme.h"

#include <QHBoxLayout>

#include <algorithm>
#include <QVBoxLayout>

namespace velmor {

ScrollPage::ScrollPage(int maxWidth, int bottomRoom, bool centreVertically, int shadowRoom, QWidget* parent)
    : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("page"));
  page->setAutoFillBackground(false);
  auto* outer = new QVBoxLayout(page);
  const int side = std::max(0, theme::page::side - shadowRoom);
  outer->setContentsMargins(side, std::max(0, theme::page::top - shadowRoom), side, std::max(0, bottomRoom - shadowRoom));
  auto* row = new QHBoxLayout;
  auto* holder = new QWidget(page);
  holder->setObjectName(QStringLiteral("column"));
  holder->setMaximumWidth(maxWidth + 2 * shadowRoom);
  holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  column_ = new QVBoxLayout(holder);
  column_->setContentsMargins(shadowRoom, shadowRoom, shadowRoom, shadowRoom);
  column_->setSpacing(0);
  row->addStretch(0);
  row->addWidget(holder, 1);
  row->addStretch(0);
  if (centreVertically) outer->addStretch(1);
  outer->addLayout(row);
  outer->addStretch(1);
  setWidget(page);
  new ColumnScrollBar(this, holder);
}

}  // namespace velmor
