#pragma once
// A selectable chip in a ChipStyle: the account's plain chip, the route finder's choices.

#include "theme.h"

#include <QAbstractButton>
#include <QColor>
#include <QVariantAnimation>

#include <functional>

namespace velmor {

struct ChipLook {
  QColor fill;
  QColor border;
  QColor textColor;
  int weight = 500;
};
ChipLook chipLook(bool selected, const theme::ChipStyle& style = theme::chipStyle);

class Chip : public QAbstractButton {
  Q_OBJECT
 public:
  // Without an action the chip is disabled.
  explicit Chip(const QString& label, bool selected = false, const theme::ChipStyle& style = theme::chipStyle,
                QWidget* parent = nullptr);
  void setSelected(bool selected);
  bool selected() const { return isChecked(); }
  void setOnTap(std::function<void()> onTap);
  ChipLook look() const { return chipLook(isChecked(), style_); }
  // 0 to 1 towards the current look, over the style's change.
  QVariantAnimation& change() { return change_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void restartChange();
  theme::ChipStyle style_;
  std::function<void()> onTap_;
  QVariantAnimation change_;
  bool syncing_ = false;
};

}  // namespace velmor
