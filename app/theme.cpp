/*
 * Turns colour constants and text sizes into the Qt objects that widgets paint with, and builds
 * the application's font, palette and style sheet. One text scale is shared by the whole process:
 * fonts, letter spacing and fixed line heights are multiplied by it when they are asked for. Set
 * the scale before building the theme, because a QFont made earlier keeps its old pixel size.
 */
#include "theme.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace velmor::theme {

namespace {

// Stored only through setTextScale, which clamps it.
qreal currentTextScale = 1.0;

// The size of the platform's default user-interface font, in points: what a desktop without a
// text-size setting gives the application.
#ifdef _WIN32
constexpr qreal platformDefaultPointSize = 9.0;
#else
constexpr qreal platformDefaultPointSize = 10.0;
#endif

}  // namespace

QColor color(QRgb argb) { return QColor::fromRgba(argb); }

// Replaces the colour's own alpha rather than multiplying it: a half-transparent `argb` at opacity
// 1 comes out opaque.
QColor withOpacity(QRgb argb, qreal opacity) {
  QColor c = QColor::fromRgba(argb);
  c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
  return c;
}

// The end points are in the coordinates of `bounds`, so a shape that moves or resizes needs a new
// gradient.
QLinearGradient brandGradient(const QRectF& bounds) {
  QLinearGradient g(bounds.topRight(), bounds.bottomLeft());
  g.setColorAt(0.0, color(cyan));
  g.setColorAt(0.5, color(violet));
  g.setColorAt(1.0, color(pink));
  return g;
}

// Each limit belongs to the band below it: a ping equal to goodPingMax is still low.
PingBand pingBand(std::optional<int> ms) {
  if (!ms) return PingBand::missing;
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

QFont TextStyle::font() const {
  QFont f(family);
  // QFont needs a whole pixel size above zero. At scale 1 a size of 16.5 becomes 17.
  f.setPixelSize(std::max(1, int(std::lround(size * currentTextScale))));
  f.setWeight(QFont::Weight(weight));
  if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing * currentTextScale);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

qreal TextStyle::lineHeight() const {
  // Uses the unrounded size: 16.5 at height 1.5 and scale 1 gives 24.75, though the font is 17
  // pixels. The fallback below needs no factor, as font() has already applied the scale.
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
  // std::clamp would pass NaN through and turn infinity into the largest scale; both mean no
  // scaling here.
  if (!std::isfinite(desktopScale)) return 1.0;
  return std::clamp(desktopScale, minTextScale, maxTextScale);
}

qreal desktopTextScale(const QFont& applicationFont) {
  const qreal points = applicationFont.pointSizeF();
  // Qt reports -1 for a font sized in pixels, which gives no ratio to work from.
  if (points <= 0) return 1.0;
  // Not clamped yet: 11 points against a default of 10 gives 1.1.
  return points / platformDefaultPointSize;
}

void setTextScale(qreal scale) { currentTextScale = clampTextScale(scale); }

qreal textScale() { return currentTextScale; }

Theme buildTheme() {
  Theme t;
  t.font = body(16).font();

  QPalette& p = t.palette;
  const QColor bg = color(background);
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Window, bg);
    p.setColor(group, QPalette::Base, color(surface));
    p.setColor(group, QPalette::AlternateBase, color(raised));
    p.setColor(group, QPalette::WindowText, color(text));
    p.setColor(group, QPalette::Text, color(text));
    p.setColor(group, QPalette::ButtonText, color(text));
    p.setColor(group, QPalette::BrightText, color(text));
    p.setColor(group, QPalette::Button, color(surface));
    p.setColor(group, QPalette::PlaceholderText, color(dim));
    p.setColor(group, QPalette::Highlight, color(violet));
    p.setColor(group, QPalette::HighlightedText, bg);
    p.setColor(group, QPalette::Link, color(cyan));
    p.setColor(group, QPalette::ToolTipBase, color(raised));
    p.setColor(group, QPalette::ToolTipText, color(text));
  }
  // Must follow the loop, which gives the disabled group the full text colour. ButtonText is not
  // dimmed here.
  p.setColor(QPalette::Disabled, QPalette::Text, color(dim));
  p.setColor(QPalette::Disabled, QPalette::WindowText, color(dim));

  // Only what the palette cannot say: transparent scroll areas and slim scroll bars.
  t.styleSheet = QStringLiteral(
                     "QScrollArea, QScrollArea > QWidget > QWidget#page { background: transparent; border: none; }"
                     "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
                     "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
                     "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
                     "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"
                     "QToolTip { background: %2; color: %3; border: none; padding: 6px; }")
                     .arg(withOpacity(white, 0.12).name(QColor::HexArgb), color(raised).name(), color(text).name());
  return t;
}

// ---- style records of the shared controls

TextButtonStyle dialogActionStyle(QRgb color, int weight) {
  // Fields not set here keep the record's defaults, such as a hover opacity of 0.08, half the
  // pressed one.
  TextButtonStyle s;
  s.color = color;
  s.textSize = dialog::actionSize;
  s.weight = weight;
  s.padH = 14;
  s.focusAsHover = true;
  s.pressedOpacity = 0.16;
  s.weightInSheet = true;
  return s;
}

}  // namespace velmor::theme
