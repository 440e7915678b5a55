#include "controls/gradient.h"

#include "controls/paint.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace velmor {

QImage textShape(const QString& text, const theme::TextStyle& style, qreal dpr) {
  const QFont font = style.font();
  const QFontMetricsF m(font);
  const QSizeF size(std::max<qreal>(1, m.horizontalAdvance(text)), std::max<qreal>(1, style.lineHeight()));
  QImage image(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr)),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter, text);
  return image;
}

GradientText::GradientText(QString text, theme::TextStyle style, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), style_(std::move(style)) {
  setAccessibleName(text_);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GradientText::setText(const QString& text) {
  if (text_ == text) return;
  text_ = text;
  setAccessibleName(text_);
  updateGeometry();
  update();
}

QImage GradientText::rendered(qreal dpr) const { return brandMasked(textShape(text_, style_, dpr)); }

QSize GradientText::sizeHint() const {
  const QFontMetricsF m(style_.font());
  return QSize(int(std::ceil(m.horizontalAdvance(text_))), int(std::ceil(style_.lineHeight())));
}

void GradientText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QImage image = rendered(devicePixelRatioF());
  const QSizeF s = image.deviceIndependentSize();
  p.drawImage(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), image);
}

GradientIcon::GradientIcon(Icon icon, qreal size, QWidget* parent) : QWidget(parent), icon_(icon), size_(size) {
  setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GradientIcon::setIcon(Icon icon) {
  icon_ = icon;
  update();
}

QImage GradientIcon::rendered(qreal dpr) const { return brandMasked(iconImage(icon_, size_, Qt::white, dpr)); }

void GradientIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(QPointF(0, 0), rendered(devicePixelRatioF()));
}

void drawGradientIcon(QPainter& painter, Icon icon, const QRectF& box) {
  const qreal size = std::min(box.width(), box.height());
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QImage image = brandMasked(iconImage(icon, size, Qt::white, dpr));
  painter.drawImage(QPointF(box.center().x() - size / 2, box.center().y() - size / 2), image);
}

}  // namespace velmor
