#include "controls/shadow_effect.h"

#include "controls/paint.h"

#include <QPainter>

#include <cmath>

namespace velmor {

ShadowEffect::ShadowEffect(Spec spec, QObject* parent) : QGraphicsEffect(parent), spec_(std::move(spec)) {}

void ShadowEffect::setSpec(Spec spec) {
  spec_ = std::move(spec);
  updateBoundingRect();
  update();
}

void ShadowEffect::setOpacity(qreal opacity) {
  if (qFuzzyCompare(opacity_, opacity)) return;
  opacity_ = opacity;
  update();
}

QRectF ShadowEffect::boundingRectFor(const QRectF& rect) const {
  const qreal m = std::ceil(3 * blurSigma(spec_.blur));
  return rect.united(rect.adjusted(-m, -m + spec_.offsetY, m, m + spec_.offsetY));
}

void ShadowEffect::draw(QPainter* painter) {
  const QRectF shape = sourceBoundingRect(Qt::LogicalCoordinates);
  painter->save();
  painter->setOpacity(painter->opacity() * opacity_);
  drawRoundedShadow(*painter, shape, spec_.radius, spec_.color, spec_.blur, spec_.offsetY);
  drawSource(painter);
  painter->restore();
}

}  // namespace velmor
