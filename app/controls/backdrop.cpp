#include "controls/backdrop.h"

#include "controls/paint.h"
#include "theme.h"

#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace velmor {

QList<Glow> backdropGlows(const QSizeF& size) {
  const qreal w = size.width(), h = size.height();
  auto glow = [](QRgb c, qreal d, qreal o, qreal x, qreal y) { return Glow{theme::color(c), d, o, QRectF(x, y, d, d)}; };
  return {
      glow(theme::violet, 460, 0.30, w - 460 + 150, -170),  // top -170, right -150
      glow(theme::pink, 380, 0.10, -200, 220),              // left -200, top 220
      glow(theme::cyan, 440, 0.16, -160, h - 440 + 180),    // left -160, bottom -180
  };
}

Backdrop::Backdrop(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

void Backdrop::setChild(QWidget* child) {
  if (child_) delete child_;
  child_ = child;
  if (child_) layout()->addWidget(child_);
}

const QImage& Backdrop::image() {
  const qreal dpr = devicePixelRatioF();
  const QSize px(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
  if (image_.size() != px || !qFuzzyCompare(image_.devicePixelRatio(), dpr)) {
    image_ = QImage(px, QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(dpr);
    QPainter p(&image_);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, theme::color(theme::backgroundTop));
    g.setColorAt(1, theme::color(theme::background));
    p.fillRect(rect(), g);
    for (const Glow& glow : backdropGlows(size())) drawGlow(p, glow.box, glow.color, glow.opacity);
  }
  return image_;
}

void Backdrop::paintPart(QPainter& painter, const QRect& part) {
  const QImage& picture = image();
  const qreal dpr = picture.devicePixelRatio();
  painter.drawImage(QRectF(QPointF(0, 0), QSizeF(part.size())), picture,
                    QRectF(QPointF(part.topLeft()) * dpr, QSizeF(part.size()) * dpr));
}

void Backdrop::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  const QRect r = e->rect();
  p.translate(r.topLeft());
  paintPart(p, r);
}

}  // namespace velmor
