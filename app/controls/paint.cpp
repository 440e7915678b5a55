/*
 * Renders soft effects in software: a shadow is a rounded rectangle painted into a transparent
 * image, blurred by `boxBlur` three times in each direction and kept in a cache, which
 * `drawRoundedShadow` goes through as well. The gradient mask, the glow and the colour mix stand
 * alone and keep no state.
 */
#include "controls/paint.h"

#include "theme.h"

#include <QCache>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmor {

namespace {

// One pass of a box blur over the alpha-premultiplied pixels, horizontally or vertically.
void boxBlur(QImage& image, int radius, bool horizontal) {
  if (radius < 1) return;
  const int w = image.width();
  const int h = image.height();
  const int lines = horizontal ? h : w;
  const int length = horizontal ? w : h;
  // Holds the line as it was: the loop below overwrites pixels that the sliding window still has
  // to subtract.
  std::vector<QRgb> line(static_cast<size_t>(length));
  const int window = 2 * radius + 1;
  for (int l = 0; l < lines; ++l) {
    auto at = [&](int i) -> QRgb& {
      return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(l))[i] : reinterpret_cast<QRgb*>(image.scanLine(i))[l];
    };
    for (int i = 0; i < length; ++i) line[size_t(i)] = at(i);
    int a = 0, r = 0, g = 0, b = 0;
    auto add = [&](int i, int sign) {
      // Pixels beyond the ends count as transparent while the divisor stays the full window, so
      // the shape fades out at the image's border.
      if (i < 0 || i >= length) return;
      const QRgb p = line[size_t(i)];
      a += sign * qAlpha(p);
      r += sign * qRed(p);
      g += sign * qGreen(p);
      b += sign * qBlue(p);
    };
    for (int i = -radius; i <= radius; ++i) add(i, 1);
    for (int i = 0; i < length; ++i) {
      // With radius 1 and alphas 0, 255, 255 the sums are 255, 510, 510 and the results 85, 170,
      // 170. The sum moves on by dropping one pixel and adding one, so the cost per pixel does not
      // grow with the radius.
      at(i) = qRgba(r / window, g / window, b / window, a / window);
      add(i - radius, -1);
      add(i + radius + 1, 1);
    }
  }
}

}  // namespace

QImage brandMasked(const QImage& shape) {
  QImage out = shape.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter p(&out);
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  const QRectF bounds(QPointF(0, 0), out.deviceIndependentSize());
  p.fillRect(bounds, theme::brandGradient(bounds));
  return out;
}

qreal blurSigma(qreal blurRadius) { return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0; }

Shadow roundedShadow(QSizeF size, qreal radius, const QColor& color, qreal blurRadius, qreal dpr) {
  static QCache<QString, Shadow> cache(64);
  const QString key = QStringLiteral("%1x%2 r%3 %4 b%5 @%6")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(radius)
                          .arg(color.name(QColor::HexArgb))
                          .arg(blurRadius)
                          .arg(dpr);
  if (const Shadow* hit = cache.object(key)) return *hit;

  const qreal sigma = blurSigma(blurRadius);
  Shadow s;
  // A blur radius of 10 gives a sigma of about 6.27 and so a margin of 19.
  s.margin = std::ceil(3 * sigma);
  const QSizeF full(size.width() + 2 * s.margin, size.height() + 2 * s.margin);
  QImage image(std::max(1, int(std::ceil(full.width() * dpr))), std::max(1, int(std::ceil(full.height() * dpr))),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(dpr, dpr);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(QPointF(s.margin, s.margin), size), radius, radius);
  }
  // Three box blurs come close to a Gaussian of the same deviation.
  const qreal deviation = sigma * dpr;
  // Three boxes of radius r have a combined variance of r * r + r. Solved for r, a deviation of
  // 6.27 gives about 5.79, rounded to 6.
  const int box = std::max(0, int(std::lround((std::sqrt(4 * deviation * deviation + 1) - 1) / 2)));
  for (int pass = 0; pass < 3; ++pass) {
    boxBlur(image, box, true);
    boxBlur(image, box, false);
  }
  // Set only after painting: the painter above scales by `dpr` itself and would otherwise scale
  // twice.
  image.setDevicePixelRatio(dpr);
  s.image = image;
  // The cache owns this copy and may drop it on a later insert, so callers get a value, not a
  // pointer into the cache.
  cache.insert(key, new Shadow(s));
  return s;
}

void drawRoundedShadow(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color, qreal blurRadius,
                       qreal offsetY) {
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const Shadow s = roundedShadow(rect.size(), radius, color, blurRadius, dpr);
  painter.drawImage(QPointF(rect.left() - s.margin, rect.top() - s.margin + offsetY), s.image);
}

void drawGlow(QPainter& painter, const QRectF& box, const QColor& color, qreal opacity) {
  QRadialGradient g(box.center(), box.width() / 2);
  QColor inner = color;
  inner.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
  QColor outer = color;
  outer.setAlphaF(0);
  g.setColorAt(0, inner);
  g.setColorAt(1, outer);
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(g);
  painter.drawEllipse(box);
  painter.restore();
}

// `t` is not clamped here: 0 gives `a`, 1 gives `b`, and a value outside that range overshoots
// them.
QColor mix(const QColor& a, const QColor& b, qreal t) {
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                          float(a.blueF() + (b.blueF() - a.blueF()) * t),
                          float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

}  // namespace velmor
