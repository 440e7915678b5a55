#pragma once
// The scroll bar of a page whose content is one centred column: it stands beside the column on the
// column's start side, not at the window's edge, and takes no width from the page, so the column
// stays where it is when the bar appears.

#include <QPointer>
#include <QScrollBar>

class QScrollArea;

namespace velmor {

class ColumnScrollBar : public QScrollBar {
  Q_OBJECT
 public:
  // Replaces `area`'s own vertical bar (which keeps working unseen: the wheel and the keys still
  // move it) and follows `column`, a widget inside the area's page.
  ColumnScrollBar(QScrollArea* area, QWidget* column);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();

  QScrollArea* area_;
  QPointer<QWidget> column_;
};

}  // namespace velmor
