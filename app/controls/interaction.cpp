/*
 * Paints hover and focus marks over a control that has already drawn itself, and lets Enter click
 * a button. paintInteraction() reads the widget's state at the moment of painting and calls the
 * hover and ring painters as needed; nothing is stored between paints. Each painter saves and
 * restores the QPainter, so the caller's pen and brush survive. The key handling is separate, an
 * event filter that pressOnEnter() attaches to one button.
 */
#include "controls/interaction.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace velmor {

bool showsHover(const QWidget& w) { return w.isEnabled() && w.underMouse(); }

bool showsFocusRing(const QWidget& w) { return w.hasFocus(); }

QPainterPath roundedShape(const QRectF& bounds, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(bounds, radius, radius);
  return path;
}

void paintHover(QPainter& p, const QPainterPath& shape, const theme::InteractionStyle& style) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(theme::withOpacity(theme::white, style.hoverOpacity));
  p.drawPath(shape);
  p.restore();
}

void paintHover(QPainter& p, const QRectF& bounds, qreal radius, const theme::InteractionStyle& style) {
  paintHover(p, roundedShape(bounds, radius), style);
  if (style.hoverBorderOpacity <= 0) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(theme::withOpacity(theme::white, style.hoverBorderOpacity), style.hoverBorderWidth));
  p.setBrush(Qt::NoBrush);
  // Moves the line in by half its width so the whole stroke lies within bounds, and shortens the
  // radius by as much to keep the corners concentric. With a width of 2 and a radius of 14 the
  // line is 1 in, with a radius of 13.
  const qreal in = style.hoverBorderWidth / 2;
  p.drawRoundedRect(bounds.adjusted(in, in, -in, -in), std::max<qreal>(0, radius - in), std::max<qreal>(0, radius - in));
  p.restore();
}

namespace {

QPen ringPen(const theme::InteractionStyle& style) {
  return QPen(theme::withOpacity(style.ring, style.ringOpacity), style.ringWidth);
}

QRectF ringRect(const QRectF& bounds, const theme::InteractionStyle& style) {
  // ringInset is the gap to the ring's outer edge, and half the width more reaches its centre
  // line: an inset of 2 and a width of 2 give 3, so the ring covers 2 to 4 from the edge.
  const qreal in = style.ringInset + style.ringWidth / 2;
  return bounds.adjusted(in, in, -in, -in);
}

}  // namespace

void paintFocusRing(QPainter& p, const QRectF& bounds, qreal radius, const theme::InteractionStyle& style) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(ringPen(style));
  p.setBrush(Qt::NoBrush);
  // Takes off the same distance as ringRect() does; change the two together or the corners stop
  // running parallel. A radius smaller than that becomes 0, a square corner.
  const qreal r = std::max<qreal>(0, radius - style.ringInset - style.ringWidth / 2);
  p.drawRoundedRect(ringRect(bounds, style), r, r);
  p.restore();
}

void paintFocusRingEllipse(QPainter& p, const QRectF& bounds, const theme::InteractionStyle& style) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(ringPen(style));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(ringRect(bounds, style));
  p.restore();
}

void paintInteraction(QPainter& p, const QWidget& w, const QRectF& bounds, qreal radius,
                      const theme::InteractionStyle& style) {
  if (showsHover(w)) paintHover(p, bounds, radius, style);
  if (showsFocusRing(w)) paintFocusRing(p, bounds, radius, style);
}

namespace {

class EnterPresses : public QObject {
 public:
  // As a child of the button the filter is deleted with it, so nobody has to keep a pointer to it.
  explicit EnterPresses(QAbstractButton* button) : QObject(button) { button->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(e);
    // Holding the key down clicks once: repeats are not clicked here but go on to the button's
    // normal handling, as other keys do.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->isAutoRepeat()) return false;
    auto* button = static_cast<QAbstractButton*>(watched);
    if (!button->isEnabled()) return false;
    // click() sends the same signals as a press with the mouse, so handlers connected to clicked
    // need nothing extra for the keyboard.
    button->click();
    return true;
  }
};

}  // namespace

void pressOnEnter(QAbstractButton* button) { new EnterPresses(button); }

}  // namespace velmor
