#pragma once
// Text and icons painted with the brand shader.

#include "controls/icons.h"
#include "theme.h"

#include <QImage>
#include <QWidget>

namespace velmor {

// The shape of `text` in `style`, in white on a transparent image of the text's own bounds.
QImage textShape(const QString& text, const theme::TextStyle& style, qreal dpr);
// That shape masked by the brand shader, and an icon's likewise; made once per text (icon), style
// (size) and pixel ratio and then taken from a cache, as a paint may come many times a second.
QImage gradientText(const QString& text, const theme::TextStyle& style, qreal dpr);
QImage gradientIcon(Icon icon, qreal size, qreal dpr);

class GradientIcon : public QWidget {
  Q_OBJECT
 public:
  GradientIcon(Icon icon, qreal size, QWidget* parent = nullptr);
  void setIcon(Icon icon);
  Icon icon() const { return icon_; }
  QImage rendered(qreal dpr) const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Icon icon_;
  qreal size_;
};

// Draws a gradient icon into `box` (for widgets that paint icons themselves).
void drawGradientIcon(QPainter& painter, Icon icon, const QRectF& box);

}  // namespace velmor
