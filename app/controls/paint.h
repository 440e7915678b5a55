#pragma once
// Painting helpers shared by the kit: the one brand shader, soft shadows and glows.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace velmor {

// The brand shader: keeps the shape's opacity and replaces its colour by the brand gradient
// stretched over exactly the image's bounds.
QImage brandMasked(const QImage& shape);

// The blur's standard deviation for a blur radius, as soft shadows are usually specified.
qreal blurSigma(qreal blurRadius);

// A soft shadow of a rounded rectangle `size` with corner `radius`, in `color`, blurred by
// `blurRadius`. The image is larger than the rectangle by `margin` on every side (see below);
// images are cached per size, radius, colour, blur and pixel ratio.
struct Shadow {
  QImage image;
  qreal margin = 0;
};
Shadow roundedShadow(QSizeF size, qreal radius, const QColor& color, qreal blurRadius, qreal dpr);
// Draws that shadow under a rectangle at `rect`, moved down by `offsetY`.
void drawRoundedShadow(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color, qreal blurRadius,
                       qreal offsetY);

// The colour a fraction `t` of the way from `a` to `b`, alpha included.
QColor mix(const QColor& a, const QColor& b, qreal t);

// A round glow: `color` at `opacity` in the centre fading to nothing at the rim.
void drawGlow(QPainter& painter, const QRectF& box, const QColor& color, qreal opacity);

}  // namespace velmor
