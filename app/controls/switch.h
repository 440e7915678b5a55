#pragma once
// The on/off switch: a track and a knob that moves to the end side when on.

#include <QAbstractButton>
#include <QColor>
#include <QRectF>
#include <QSize>

namespace velmor {

struct SwitchLook {
  QRectF track;
  QColor trackColor;
  QRectF knob;
  QColor knobColor;
};
SwitchLook switchLook(bool on, bool enabled, Qt::LayoutDirection direction);

class Switch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit Switch(QWidget* parent = nullptr);
  SwitchLook look() const { return switchLook(isChecked(), isEnabled(), layoutDirection()); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace velmor
