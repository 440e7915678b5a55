#pragma once
// A circular progress indicator: a turning three-quarter arc.

#include "theme.h"

#include <QVariantAnimation>
#include <QWidget>

namespace velmor {

class Spinner : public QWidget {
  Q_OBJECT
 public:
  // `size` across, arc of width `stroke` in `color`; on a disc of `disc` when it has a colour.
  Spinner(qreal size, qreal stroke, QRgb color, QWidget* parent = nullptr, QRgb disc = 0);
  // Pictures stop it at a fixed angle.
  QVariantAnimation& spin() { return spin_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  qreal size_;
  qreal stroke_;
  QRgb color_;
  QRgb disc_;
  QVariantAnimation spin_;
};

}  // namespace velmor
