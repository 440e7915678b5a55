/*
 * Paints a track and, over it, the share of the width given by the value, and repaints when the
 * value or the style is set.
 */
#include "controls/progress_bar.h"

#include <QPainter>

#include <algorithm>

namespace velmor {

ProgressBar::ProgressBar(const theme::ProgressBarStyle& style, QWidget* parent) : QWidget(parent), style_(style) {
  setFixedHeight(int(style_.height));
}

void ProgressBar::setValue(double value) {
  value_ = std::clamp(value, 0.0, 1.0);
  update();
}

void ProgressBar::setStyle(const theme::ProgressBarStyle& style) {
  style_ = style;
  setFixedHeight(int(style_.height));
  update();
}

void ProgressBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const qreal r = height() / 2.0;
  p.setBrush(theme::withOpacity(style_.track, style_.trackOpacity));
  p.drawRoundedRect(rect(), r, r);
  if (value_ <= 0) return;
  const qreal w = width() * value_;
  // At 0.25 of a width of 200 the part is 50 wide and starts at 0, or at 150 in a right-to-left
  // layout.
  const QRectF part = layoutDirection() == Qt::RightToLeft ? QRectF(width() - w, 0, w, height()) : QRectF(0, 0, w, height());
  if (style_.fill) {
    p.setBrush(theme::color(*style_.fill));
  } else {
    // The gradient spans the filled part, not the track, so both its ends show at low values too.
    p.setBrush(theme::brandGradient(part));
  }
  p.drawRoundedRect(part, r, r);
}

}  // namespace velmor
