#pragma once
// A vertically scrolling page: one column, centred and no wider than the theme's page width.

#include <QScrollArea>

class QVBoxLayout;

namespace velmor {

class ScrollPage : public QScrollArea {
  Q_OBJECT
 public:
  // `bottomRoom`: empty room under the last element (for the floating navigation bar);
  // `centreVertically`: a short column stands in the middle rather than at the top;
  // `shadowRoom`: room around the column inside which the elements' shadows are drawn (a widget
  // draws nothing outside its parent); beside the column only as much as the window spares.
  ScrollPage(int maxWidth, int bottomRoom, bool centreVertically, int shadowRoom = 0, QWidget* parent = nullptr);
  QVBoxLayout* column() const { return column_; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  int maxWidth_;
  int shadowRoom_;
  QVBoxLayout* outer_;
  QWidget* holder_;
  QVBoxLayout* column_;
};

}  // namespace velmor
