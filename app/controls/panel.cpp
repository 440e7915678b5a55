/*
 * Paints a rounded, bordered box around a layout: `panelLook` turns the state into colours and
 * sizes, and `paintEvent` draws fill and border first, then the press overlay, then the hover and
 * focus looks.
 */
#include "controls/panel.h"

#include <QPainter>
#include <QVBoxLayout>

namespace velmor {

PanelLook panelLook(bool highlighted, bool tappable, bool down) {
  PanelLook l;
  l.fill = theme::color(theme::fill);
  l.border = highlighted ? theme::withOpacity(theme::violet, theme::panel::highlightOpacity) : theme::color(theme::hairline);
  l.borderWidth = 1;
  l.radius = theme::panel::radius;
  l.pressedOverlay = tappable && down ? theme::withOpacity(theme::white, theme::panel::pressOpacity) : QColor(Qt::transparent);
  return l;
}

Panel::Panel(QWidget* parent, QMargins padding) : Pressable(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(padding);
  layout->setSpacing(0);
}

void Panel::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  update();
}

// The cast is unchecked and relies on the constructor's QVBoxLayout, or another QBoxLayout, being
// in place.
QBoxLayout* Panel::content() const { return static_cast<QBoxLayout*>(layout()); }

void Panel::paintEvent(QPaintEvent*) {
  const PanelLook l = look();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A pen is centred on its path, so half the border's width comes off each side; otherwise the
  // outer half would be clipped.
  const QRectF r = QRectF(rect()).adjusted(l.borderWidth / 2, l.borderWidth / 2, -l.borderWidth / 2, -l.borderWidth / 2);
  p.setPen(QPen(l.border, l.borderWidth));
  p.setBrush(l.fill);
  p.drawRoundedRect(r, l.radius, l.radius);
  if (l.pressedOverlay.alpha() > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(l.pressedOverlay);
    p.drawRoundedRect(r, l.radius, l.radius);
  }
  paintHoverAndFocus(p, QRectF(rect()), l.radius);
}

}  // namespace velmor
