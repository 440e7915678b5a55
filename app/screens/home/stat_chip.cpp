/*
 * Draws a label and its value as one line of text in two fonts, and builds wrapping groups of such
 * chips. The size hint and the painting measure the same strings with the same fonts, so a change
 * to one must be made in the other, or text gets cut off.
 */
#include "screens/home/stat_chip.h"

#include "controls/accessible.h"
#include "controls/flow_layout.h"
#include "theme.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace velmor {

StatChip::StatChip(QString label, QString value, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), value_(std::move(value)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(label_ + QStringLiteral(": ") + value_);
  speakAs(this, QAccessible::StaticText);
}

void StatChip::setValue(const QString& value) {
  // An equal value skips the new layout and the repaint.
  if (value_ == value) return;
  value_ = value;
  setAccessibleName(label_ + QStringLiteral(": ") + value_);
  // The hint depends on the value's width, so the layout has to ask for it again.
  updateGeometry();
  update();
}

QSize StatChip::sizeHint() const {
  const QFontMetricsF l(theme::body(theme::live::chipLabelSize, theme::muted).font());
  const QFontMetricsF v(theme::body(theme::live::chipValueSize, theme::text, 600).font());
  const qreal w = l.horizontalAdvance(label_ + QStringLiteral(": ")) + v.horizontalAdvance(value_);
  // Rounded up with two pixels to spare: a text width of 61.2 gives 64.
  return QSize(int(std::ceil(w)) + 2, int(std::ceil(std::max(l.height(), v.height()))));
}

void StatChip::paintEvent(QPaintEvent*) {
  const QFont labelFont = theme::body(theme::live::chipLabelSize, theme::muted).font();
  const QFont valueFont = theme::body(theme::live::chipValueSize, theme::text, 600).font();
  const QString labelText = label_ + QStringLiteral(": ");
  const qreal lw = QFontMetricsF(labelFont).horizontalAdvance(labelText);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setLayoutDirection(layoutDirection());
  // The label comes first, on the start side; both share one baseline.
  const qreal ascent = std::max(QFontMetricsF(labelFont).ascent(), QFontMetricsF(valueFont).ascent());
  const qreal baseline = (height() - std::max(QFontMetricsF(labelFont).height(), QFontMetricsF(valueFont).height())) / 2 + ascent;
  // Right to left, with a width of 100 and a label of 40, the label takes 60 to 100 and the value
  // 0 to 60.
  const QRectF labelBox = rtl ? QRectF(width() - lw, 0, lw, height()) : QRectF(0, 0, lw, height());
  const QRectF valueBox = rtl ? QRectF(0, 0, width() - lw, height()) : QRectF(lw, 0, width() - lw, height());
  auto draw = [&](const QFont& f, QRgb color, const QRectF& box, const QString& text) {
    p.setFont(f);
    p.setPen(theme::color(color));
    // Each font starts its own ascent above the baseline: at 14, an ascent of 12 starts at 2 and
    // one of 10 at 4.
    const qreal textTop = baseline - QFontMetricsF(f).ascent();
    p.drawText(QRectF(box.left(), textTop, box.width(), QFontMetricsF(f).height()),
               int(Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextSingleLine), text);
  };
  draw(labelFont, theme::muted, labelBox, labelText);
  draw(valueFont, theme::text, valueBox, value_);
}

// The chips come back in the order of the texts, which callers may use to match them by index.
// They live in the holder widget, so the returned pointers do not own them.
QList<StatChip*> addChips(QBoxLayout* into, const QList<ChipText>& texts) {
  auto* holder = new QWidget;
  auto* flow = new FlowLayout(theme::live::chipGap, theme::live::chipLineGap, holder);
  QList<StatChip*> chips;
  for (const ChipText& t : texts) {
    auto* chip = new StatChip(t.label, t.value);
    flow->addWidget(chip);
    chips.append(chip);
  }
  into->addWidget(holder);
  return chips;
}

}  // namespace velmor
