/*
 * Turns the palette's ARGB constants into Qt colours, the brand gradient and the ping colours.
 * pingColor asks pingBand for the band, so the limits are tested in one place.
 */
#include "theme/palette.h"

#include <algorithm>

namespace velmor::theme {

QColor color(QRgb argb) { return QColor::fromRgba(argb); }

QColor withOpacity(QRgb argb, qreal opacity) {
  QColor c = QColor::fromRgba(argb);
  c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
  return c;
}

QLinearGradient brandGradient(const QRectF& bounds) {
  QLinearGradient g(bounds.topRight(), bounds.bottomLeft());
  g.setColorAt(0.0, color(cyan));
  g.setColorAt(0.5, color(violet));
  g.setColorAt(1.0, color(pink));
  return g;
}

PingBand pingBand(std::optional<int> ms) {
  if (!ms) return PingBand::missing;
  // Both limits belong to the lower band: 70 is low, 71 and 120 are middling, 121 is high.
  if (*ms <= goodPingMax) return PingBand::low;
  if (*ms <= warnPingMax) return PingBand::middling;
  return PingBand::high;
}

QColor pingColor(std::optional<int> ms, QRgb missing) {
  switch (pingBand(ms)) {
    case PingBand::low: return color(good);
    case PingBand::middling: return color(warn);
    case PingBand::high: return color(bad);
    case PingBand::missing: break;
  }
  return color(missing);
}

}  // namespace velmor::theme
