#include "controls/shadow_effect.h"

#include "controls/paint.h"

#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace velmor {

ShadowEffect::ShadowEffect(Look look, QObject* parent) : QGraphicsEffect(parent), look_(std::move(look)) {}

void ShadowEffect::setOpacity(qreal opacity) {
  if (qFuzzyCompare(opacity_, opacity)) return;
  opacity_ = opacity;
  update();
}

void ShadowEffect::setLook(Look look) {
  look_ = look;
  updateBoundingRect();
  update();
}

QRectF ShadowEffect::boundingRectFor(const QRectF& rect) const {
  const qreal m = std::ceil(3 * blurSigma(look_.blur));
  return rect.united(rect.adjusted(-m, -m + look_.offsetY, m, m + look_.offsetY));
}

void ShadowEffect::draw(QPainter* painter) {
  const QRectF shape = sourceBoundingRect(Qt::LogicalCoordinates);
  painter->save();
  painter->setOpacity(painter->opacity() * opacity_);
  if (look_.color.alpha() > 0) drawRoundedShadow(*painter, shape, look_.radius, look_.color, look_.blur, look_.offsetY);
  if (opacity_ >= 1.0) {
    drawSource(painter);
  } else {
    // A widget drawn straight onto the painter starts a painter of its own, which knows nothing
    // of this opacity: fade the widget as a picture of it instead.
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    painter->drawPixmap(offset, source);
  }
  painter->restore();
}

}  // namespace velmor
