#include "theme/text.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace velmor::theme {

namespace {

qreal currentTextScale = 1.0;

// The size of the platform's default user-interface font, in points: what a desktop without a
// text-size setting gives the application.
#ifdef _WIN32
constexpr qreal platformDefaultPointSize = 9.0;
#else
constexpr qreal platformDefaultPointSize = 10.0;
#endif

}  // namespace

QFont TextStyle::font() const {
  QFont f(family);
  f.setPixelSize(std::max(1, int(std::lround(size * currentTextScale))));
  f.setWeight(QFont::Weight(weight));
  if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing * currentTextScale);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

qreal TextStyle::lineHeight() const {
  if (height) return *height * size * currentTextScale;
  return QFontMetricsF(font()).height();
}

TextStyle display(qreal size, QRgb color, std::optional<qreal> height, int weight) {
  TextStyle s;
  s.size = size;
  s.color = color;
  s.height = height;
  s.weight = weight;
  return s;
}

TextStyle body(qreal size, QRgb color, int weight) {
  TextStyle s;
  s.size = size;
  s.color = color;
  s.weight = weight;
  return s;
}

qreal clampTextScale(qreal desktopScale) {
  if (!std::isfinite(desktopScale)) return 1.0;
  return std::clamp(desktopScale, minTextScale, maxTextScale);
}

qreal desktopTextScale(const QFont& applicationFont) {
  const qreal points = applicationFont.pointSizeF();
  if (points <= 0) return 1.0;
  return points / platformDefaultPointSize;
}

void setTextScale(qreal scale) { currentTextScale = clampTextScale(scale); }

qreal textScale() { return currentTextScale; }

}  // namespace velmor::theme
