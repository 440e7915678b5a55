#pragma once
// Items side by side in the layout's direction, wrapping onto a new line when the width runs out.

#include <QLayout>
#include <QList>

namespace velmor {

class FlowLayout : public QLayout {
 public:
  FlowLayout(int spacing, int lineSpacing, QWidget* parent = nullptr);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return int(items_.size()); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  int place(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
  int spacing_;
  int lineSpacing_;
};

}  // namespace velmor
