/*
 * Maps each icon to a font family and a code point and draws it as a character of text.
 * iconGlyph() is the one table; iconFont() and iconText() each take their half from it, and
 * drawIcon() joins them again. iconImage() runs drawIcon() on a transparent image. The font and
 * the character must come from the same Icon, since the code point alone does not tell an outlined
 * glyph from a filled one.
 */
#include "controls/icons.h"

#include <QPainter>

namespace velmor {

namespace {

// These must equal the family names of fonts known to Qt; for an unknown family it picks another
// font, which need not have these glyphs.
const QString kFilled = QStringLiteral("Material Icons");
const QString kOutlined = QStringLiteral("Material Icons Outlined");
const QString kRound = QStringLiteral("Material Icons Round");

}  // namespace

// The outlined and filled forms of an icon share a code point and differ in family: personOutlined
// and personFilled are both 0xE7FD. A new enumerator needs its own case here.
IconGlyph iconGlyph(Icon icon) {
  switch (icon) {
    case Icon::power: return {kRound, QStringLiteral("power_settings_new"), 0xE8AC};
    case Icon::controllerOutlined: return {kOutlined, QStringLiteral("sports_esports"), 0xEA28};
    case Icon::controllerFilled: return {kFilled, QStringLiteral("sports_esports"), 0xEA28};
    case Icon::personOutlined: return {kOutlined, QStringLiteral("person"), 0xE7FD};
    case Icon::personFilled: return {kFilled, QStringLiteral("person"), 0xE7FD};
    case Icon::clipboard: return {kOutlined, QStringLiteral("content_paste"), 0xE14F};
    case Icon::error: return {kOutlined, QStringLiteral("error_outline"), 0xE001};
    case Icon::paperPlane: return {kRound, QStringLiteral("send"), 0xE163};
    case Icon::chevronLeft: return {kRound, QStringLiteral("chevron_left"), 0xE5CB};
    case Icon::speedometer: return {kRound, QStringLiteral("speed"), 0xE9E4};
    case Icon::computer: return {kOutlined, QStringLiteral("computer"), 0xE30A};
    case Icon::bolt: return {kRound, QStringLiteral("bolt"), 0xEA0B};
    case Icon::personAdd: return {kOutlined, QStringLiteral("person_add"), 0xE7FE};
    case Icon::headset: return {kOutlined, QStringLiteral("headset_mic"), 0xE311};
    case Icon::logout: return {kRound, QStringLiteral("logout"), 0xE9BA};
    case Icon::search: return {kRound, QStringLiteral("search"), 0xE8B6};
    case Icon::searchOff: return {kRound, QStringLiteral("search_off"), 0xEA76};
    case Icon::check: return {kRound, QStringLiteral("check"), 0xE5CA};
    case Icon::close: return {kRound, QStringLiteral("close"), 0xE5CD};
    case Icon::back: return {kRound, QStringLiteral("arrow_back"), 0xE5C4};
    case Icon::autorenew: return {kRound, QStringLiteral("autorenew"), 0xE863};
    case Icon::altRoute: return {kRound, QStringLiteral("alt_route"), 0xF184};
    case Icon::route: return {kRound, QStringLiteral("route"), 0xEACD};
    case Icon::forward: return {kRound, QStringLiteral("arrow_forward"), 0xE5C8};
  }
  // Reached only by a value that is none of the enumerators above.
  return {kFilled, QString(), 0};
}

QFont iconFont(Icon icon, qreal size) {
  QFont f(iconGlyph(icon).family);
  // Pixel sizes are whole numbers above zero, so the size is rounded to the nearest and kept at 1
  // or more: 23.6 gives 24, and 0.3 gives 1.
  f.setPixelSize(std::max(1, int(size + 0.5)));
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

QString iconText(Icon icon) {
  const char32_t cp = iconGlyph(icon).codepoint;
  return QString::fromUcs4(&cp, 1);
}

void drawIcon(QPainter& painter, Icon icon, const QRectF& box, const QColor& color) {
  painter.save();
  // The shorter side sets the glyph's size, so in a box of 40 by 24 it is drawn at 24 and centred.
  painter.setFont(iconFont(icon, std::min(box.width(), box.height())));
  painter.setPen(color);
  // Glyphs are symbols: never mirrored, whatever the direction.
  painter.setLayoutDirection(Qt::LeftToRight);
  painter.drawText(box, Qt::AlignCenter, iconText(icon));
  painter.restore();
}

QImage iconImage(Icon icon, qreal size, const QColor& color, qreal dpr) {
  // The image is made in device pixels, while its pixel ratio lets the painter go on in logical
  // units: size 24 at a ratio of 1.5 makes 36 pixels, and the box below is still 24 wide.
  const int px = std::max(1, int(size * dpr + 0.5));
  QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  // A new QImage holds uninitialised pixels, which would show around the glyph.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  drawIcon(p, icon, QRectF(0, 0, size, size), color);
  return image;
}

}  // namespace velmor
