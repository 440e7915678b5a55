/*
 * Computes the switch's geometry and colours from its state apart from the painting, so the look
 * can be read without drawing. Painting asks for a fresh look each time and lays the hover and
 * focus effects over it.
 */
#include "controls/switch.h"

#include "controls/interaction.h"
#include "theme.h"

#include <QPainter>

namespace velmor {

SwitchLook switchLook(bool on, bool enabled, Qt::LayoutDirection direction) {
  using namespace theme::switcher;
  SwitchLook l;
  l.track = QRectF(0, 0, width, height);
  l.trackColor = on ? theme::color(theme::cyan) : theme::withOpacity(theme::white, 0.14);
  // The knob's diameter: a track 44 by 26 with an inset of 3 gives 20, and the knob's left edge at
  // 3 or 21.
  const qreal d = height - 2 * knobInset;
  // On puts the knob at the end side: the left edge in a right-to-left layout.
  const bool knobLeft = (direction == Qt::RightToLeft) == on;
  l.knob = QRectF(knobLeft ? knobInset : width - knobInset - d, knobInset, d, d);
  l.knobColor = on ? theme::color(theme::background) : theme::color(theme::muted);
  if (!enabled) {
    // The track's own opacity is halved, so the faint off track goes from 0.14 to 0.07, while the
    // knob is set to half outright.
    l.trackColor.setAlphaF(l.trackColor.alphaF() * 0.5f);
    l.knobColor.setAlphaF(0.5f);
  }
  return l;
}

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::TabFocus);
  pressOnEnter(this);
  setFixedSize(sizeHint());
}

QSize Switch::sizeHint() const { return QSize(int(theme::switcher::width), int(theme::switcher::height)); }

void Switch::paintEvent(QPaintEvent*) {
  const SwitchLook l = look();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(l.trackColor);
  p.drawRoundedRect(l.track, l.track.height() / 2, l.track.height() / 2);
  p.setBrush(l.knobColor);
  p.drawEllipse(l.knob);
  paintInteraction(p, *this, l.track, l.track.height() / 2, theme::switchInteraction);
}

}  // namespace velmor
