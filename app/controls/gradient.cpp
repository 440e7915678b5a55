/*
 * Makes text and icons in the brand gradient: a white shape on a transparent image goes through
 * brandMasked(), and the result is kept in one cache shared by both kinds. The widget and
 * drawGradientIcon() both go through gradientIcon(), so they reuse each other's images. The cache
 * has no lock, so calls must come from one thread.
 */
#include "controls/gradient.h"

#include "controls/accessible.h"
#include "controls/paint.h"

#include <QCache>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <functional>

namespace velmor {

QImage textShape(const QString& text, const theme::TextStyle& style, qreal dpr) {
  const QFont font = style.font();
  const QFontMetricsF m(font);
  // At least 1 each way: empty text has no width, and a QImage without pixels cannot be painted
  // on.
  const QSizeF size(std::max<qreal>(1, m.horizontalAdvance(text)), std::max<qreal>(1, style.lineHeight()));
  QImage image(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr)),
               QImage::Format_ARGB32_Premultiplied);
  // Set before the painter opens, so that drawing is in logical units: a width of 10.4 at ratio
  // 1.5 has 16 pixels but is still addressed as 10.4.
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter, text);
  return image;
}

namespace {

// Masks in use at once are few (the headline, the tabs' icons, the rows' icons); the cache is
// counted in images.
QImage cachedMask(const QString& key, const std::function<QImage()>& make) {
  static QCache<QString, QImage> cache(128);
  // Returned by value, since a later insert may evict and delete the cached object; the copy
  // shares its pixels.
  if (const QImage* hit = cache.object(key)) return *hit;
  QImage image = make();
  cache.insert(key, new QImage(image));
  return image;
}

}  // namespace

QImage gradientText(const QString& text, const theme::TextStyle& style, qreal dpr) {
  // The font's key holds its family, size at the current text scale, weight and spacing.
  const QString key =
      QStringLiteral("t %1 %2 @%3\n%4").arg(style.font().key()).arg(style.lineHeight()).arg(dpr).arg(text);
  // The text goes into the key last, as a "%1" within it would be replaced by a following arg().
  return cachedMask(key, [&] { return brandMasked(textShape(text, style, dpr)); });
}

QImage gradientIcon(Icon icon, qreal size, qreal dpr) {
  // The leading "i" keeps these keys apart from the "t" keys of texts.
  const QString key = QStringLiteral("i %1 %2 @%3").arg(int(icon)).arg(size).arg(dpr);
  return cachedMask(key, [&] { return brandMasked(iconImage(icon, size, Qt::white, dpr)); });
}

GradientIcon::GradientIcon(Icon icon, qreal size, QWidget* parent) : QWidget(parent), icon_(icon), size_(size) {
  setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Beside a text that says what it means.
  hideFromAssistiveTools(this);
}

void GradientIcon::setIcon(Icon icon) {
  icon_ = icon;
  update();
}

QImage GradientIcon::rendered(qreal dpr) const { return gradientIcon(icon_, size_, dpr); }

void GradientIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(QPointF(0, 0), rendered(devicePixelRatioF()));
}

void drawGradientIcon(QPainter& painter, Icon icon, const QRectF& box) {
  // The icon stays square and centred: a box of 40 by 24 gets a 24 icon, 8 in from the left.
  const qreal size = std::min(box.width(), box.height());
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QImage image = gradientIcon(icon, size, dpr);
  painter.drawImage(QPointF(box.center().x() - size / 2, box.center().y() - size / 2), image);
}

}  // namespace velmor
