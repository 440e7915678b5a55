/*
 * Draws a turning arc driven by an endless animation, whose current value is the angle and whose
 * changes request repaints. The animation runs while the widget is shown and stops when it is
 * hidden, so a hidden spinner costs no ticks.
 */
#include "controls/spinner.h"

#include <QPainter>

#include <cmath>

namespace velmor {

Spinner::Spinner(qreal size, qreal stroke, QRgb color, QWidget* parent, QRgb disc)
    : QWidget(parent), size_(size), stroke_(stroke), color_(color), disc_(disc) {
  setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  spin_.setStartValue(0.0);
  spin_.setEndValue(360.0);
  spin_.setDuration(1000);
  spin_.setLoopCount(-1);
  connect(&spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void Spinner::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // A paused animation is left alone and keeps its angle.
  if (spin_.state() == QAbstractAnimation::Stopped) spin_.start();
}

void Spinner::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  spin_.stop();
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(0, 0, size_, size_);
  if (qAlpha(disc_) > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(theme::color(disc_));
    p.drawEllipse(r);
  }
  // On a disc the arc sits inside it, like a pull-to-refresh indicator.
  const qreal inset = qAlpha(disc_) > 0 ? size_ * 0.22 : stroke_ / 2;
  QPen pen(theme::color(color_), stroke_);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // Qt counts angles in sixteenths of a degree, anticlockwise, so the minus sign turns the arc
  // clockwise: at 90 the start is -1440.
  p.drawArc(r.adjusted(inset, inset, -inset, -inset), int(-spin_.currentValue().toReal() * 16), 270 * 16);
}

}  // namespace velmor
