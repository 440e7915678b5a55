#include "theme/text.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace velmor::theme {

namespace {

qreal currentTextScale = 1.0;

// What each platform gives the application as its user-interface font when the desktop has no
// text-size setting, by the family it gives: Qt's own default (X11 without a desktop theme,
// offscreen, Wayland) is 9 pt "Sans Serif", as Windows' "Segoe UI" is; the two large Linux desktops
// ship 10 and 11 pt.
struct PlatformDefault {
  const char* family;
  qreal points;
};
constexpr PlatformDefault platformDefaults[] = {
    {"Sans Serif", 9.0}, {"Segoe UI", 9.0}, {"Noto Sans", 10.0}, {"Cantarell", 11.0},
};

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

qreal desktopTextScale(const QFont& systemFont) {
  const qreal points = systemFont.pointSizeF();
  if (points <= 0) return 1.0;
  for (const PlatformDefault& d : platformDefaults) {
    if (systemFont.family().compare(QLatin1String(d.family), Qt::CaseInsensitive) == 0) return points / d.points;
  }
  // A font the user chose in place of the desktop's: its size says nothing about a scale.
  return 1.0;
}

void setTextScale(qreal scale) { currentTextScale = clampTextScale(scale); }

qreal textScale() { return currentTextScale; }

}  // namespace velmor::theme
