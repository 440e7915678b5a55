/*
 * Paints a small fixed-size badge: a tinted rounded square with an icon in its middle. The
 * optional colour given at construction decides everything through iconBadgeLook(), which
 * paintEvent() calls on each paint.
 */
#include "controls/icon_badge.h"

#include "controls/accessible.h"
#include "controls/gradient.h"
#include "theme.h"

#include <QPainter>

namespace velmor {

// Without a colour the square is tinted violet and the icon takes the gradient; with one, the same
// colour serves fill, border and icon.
IconBadgeLook iconBadgeLook(std::optional<QRgb> color) {
  const QRgb tint = color.value_or(theme::violet);
  IconBadgeLook l;
  l.fill = theme::withOpacity(tint, theme::badge::fillOpacity);
  l.border = theme::withOpacity(tint, theme::badge::borderOpacity);
  l.radius = theme::badge::radius;
  l.gradientIcon = !color;
  l.iconColor = theme::color(tint);
  return l;
}

IconBadge::IconBadge(Icon icon, std::optional<QRgb> color, QWidget* parent)
    : QWidget(parent), icon_(icon), color_(color) {
  setFixedSize(int(theme::badge::size), int(theme::badge::size));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hideFromAssistiveTools(this);
}

void IconBadge::paintEvent(QPaintEvent*) {
  const IconBadgeLook l = look();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(l.border, 1));
  p.setBrush(l.fill);
  // Half a unit in on each side keeps the 1-wide border whole: at a width of 40 its line runs from
  // 0.5 to 39.5 and the stroke covers 0 to 40.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), l.radius, l.radius);
  const qreal s = theme::badge::icon;
  const QRectF box((width() - s) / 2, (height() - s) / 2, s, s);
  if (l.gradientIcon) {
    drawGradientIcon(p, icon_, box);
  } else {
    drawIcon(p, icon_, box, l.iconColor);
  }
}

}  // namespace velmor
