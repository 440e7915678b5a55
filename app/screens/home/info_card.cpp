/*
 * A titled card whose value is a single line that shrinks to the width it is given, with a caption
 * below. New texts go from the card straight to its two labels. The value widget keeps its string,
 * asks for a repaint when the string changes and measures it afresh at each paint, so a resize
 * leaves no stale scale behind.
 */
#include "screens/home/info_card.h"

#include "controls/accessible.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace velmor {

FitText::FitText(QString text, theme::TextStyle style, int height, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), style_(std::move(style)) {
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(text_);
  speakAs(this, QAccessible::StaticText);
}

void FitText::setText(const QString& text) {
  if (text_ == text) return;
  text_ = text;
  setAccessibleName(text_);
  update();
}

// Text measuring 200 in a widget 150 wide gives 0.75, while text that fits gives 1.0. Empty text
// measures 0 and takes the first return, which keeps the division below from ever seeing a zero.
qreal FitText::fitScale() const {
  const qreal w = QFontMetricsF(style_.font()).horizontalAdvance(text_);
  if (w <= 0 || w <= width()) return 1.0;
  return width() / w;
}

QSize FitText::sizeHint() const {
  return QSize(int(std::ceil(QFontMetricsF(style_.font()).horizontalAdvance(text_))), height());
}

// Zero width lets a layout squeeze the line below its sizeHint; fitScale then makes up the
// difference.
QSize FitText::minimumSizeHint() const { return QSize(0, height()); }

void FitText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  const qreal s = fitScale();
  const QFontMetricsF m(style_.font());
  const qreal w = m.horizontalAdvance(text_);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // Scaled about the start side's middle, so the value stays aligned to the start.
  p.translate(rtl ? width() : 0, height() / 2.0);
  p.scale(s, s);
  p.setFont(style_.font());
  p.setPen(theme::color(style_.color));
  const qreal lh = m.height();
  // The rectangle is in unscaled units, so its width w covers w * s on screen. Right to left it
  // runs from -w to 0, ending at the translated origin on the right edge.
  p.drawText(QRectF(rtl ? -w : 0, -lh / 2, w, lh), Qt::AlignCenter, text_);
}

InfoCard::InfoCard(const QString& title, const QString& value, const QString& caption, const theme::CardStyle& style,
                   QWidget* parent)
    : Panel(parent, style.padding) {
  content()->addWidget(new TextLabel(title, style.title));
  value_ = new FitText(value, style.value, style.line);
  content()->addWidget(value_);
  caption_ = new TextLabel(caption, style.caption);
  content()->addWidget(caption_);
  setSpokenName(title);
}

void InfoCard::setTexts(const QString& value, const QString& caption) {
  value_->setText(value);
  caption_->setPlainText(caption);
}

}  // namespace velmor
