#pragma once
// The application's icons: glyphs of the Material Icons fonts (filled, outlined, round), chosen by
// name. Nothing is drawn by hand.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace velmor {

enum class Icon {
  power,                // power symbol, rounded
  controllerOutlined,   // game controller
  controllerFilled,
  personOutlined,
  personFilled,
  clipboard,            // paste
  error,                // circled exclamation mark
  paperPlane,
  chevronLeft,
  speedometer,
  computer,
  bolt,                 // lightning bolt
  personAdd,            // person with a plus
  headset,
  logout,               // log-out arrow
  search,
  searchOff,            // crossed-out magnifier
  check,
  close,                // cross
  back,                 // back arrow
  autorenew,
  altRoute,             // alternate routes
  route,                // a single route
  forward,              // forward arrow: "back" in a right-to-left layout
};

struct IconGlyph {
  QString family;  // "Material Icons", "Material Icons Outlined" or "Material Icons Round"
  QString name;    // the glyph's name in the Material Icons set
  char32_t codepoint;
};

IconGlyph iconGlyph(Icon icon);
// The icon font at `size` logical pixels; icons do not follow the text scale.
QFont iconFont(Icon icon, qreal size);
QString iconText(Icon icon);

// Draws the glyph centred in `box`.
void drawIcon(QPainter& painter, Icon icon, const QRectF& box, const QColor& color);
// The glyph alone on a transparent `size` by `size` image (for masks), at `dpr` pixels per unit.
QImage iconImage(Icon icon, qreal size, const QColor& color, qreal dpr);

}  // namespace velmor
