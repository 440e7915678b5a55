/*
 * Draws a checkable chip by hand: chipLook maps the selected flag to colours and font weight, and
 * paintEvent draws the outline, then the text, from the look it is given.
 */
#include "controls/ui.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace velmor {

// ---- Chip

ChipLook chipLook(bool selected) {
  ChipLook l;
  l.fill = selected ? theme::withOpacity(theme::violet, 0.16) : theme::color(theme::fill);
  l.border = selected ? theme::withOpacity(theme::violet, theme::panel::highlightOpacity) : theme::color(theme::hairline);
  l.textColor = selected ? theme::color(theme::text) : theme::color(theme::muted);
  l.weight = selected ? 700 : 500;
  return l;
}

Chip::Chip(const QString& label, QWidget* parent) : QAbstractButton(parent) {
  setText(label);
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Measured at weight 700, the selected one, whatever the current state, so that selecting a chip
// neither changes its width nor clips its text.
QSize Chip::sizeHint() const {
  const QFontMetricsF m(theme::body(theme::chip::textSize, theme::text, 700).font());
  return QSize(int(std::ceil(m.horizontalAdvance(text()))) + 2 * theme::chip::padH, int(theme::chip::height));
}

void Chip::paintEvent(QPaintEvent*) {
  const ChipLook l = look();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(l.border, 1));
  p.setBrush(l.fill);
  // The half-pixel inset puts the centre of the one-pixel border on pixel centres, which keeps it
  // sharp and inside the widget.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::chip::radius, theme::chip::radius);
  p.setFont(theme::body(theme::chip::textSize, theme::text, l.weight).font());
  p.setPen(l.textColor);
  p.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace velmor
