#include "controls/page.h"

#include "theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace velmor {

ScrollPage::ScrollPage(int maxWidth, int bottomRoom, bool centreVertically, QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("page"));
  page->setAutoFillBackground(false);
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(theme::page::side, theme::page::top, theme::page::side, bottomRoom);
  auto* row = new QHBoxLayout;
  auto* holder = new QWidget(page);
  holder->setMaximumWidth(maxWidth);
  holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  column_ = new QVBoxLayout(holder);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  row->addStretch(0);
  row->addWidget(holder, 1);
  row->addStretch(0);
  if (centreVertically) outer->addStretch(1);
  outer->addLayout(row);
  outer->addStretch(1);
  setWidget(page);
}

}  // namespace velmor
