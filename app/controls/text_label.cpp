/*
 * Turns a stored text and style into what QLabel shows. A change of text, style or layout
 * direction leads to render(), which rebuilds the label from the stored values, so QLabel's own
 * text is derived and plain_ stays the source. Pill paints its fill first and lets the label draw
 * on top.
 */
#include "controls/text_label.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace velmor {

namespace {

// The height is a factor: 1.45 becomes line-height:145%. Escaping comes before the newline
// replacement, or the inserted breaks would be escaped too; the text goes in last, so a "%1"
// inside it is not taken for a placeholder.
QString lineHeightHtml(const QString& text, qreal height, Qt::LayoutDirection direction) {
  return QStringLiteral("<div dir=\"%1\" style=\"line-height:%2%\">%3</div>")
      .arg(direction == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr"))
      .arg(int(std::lround(height * 100)))
      .arg(text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
}

// A plain label takes its paragraph direction (and so its alignment) from its text's first strong
// character; a right-to-left mark puts a text that begins in Latin letters into the surrounding
// direction too, as "VELMOR Gaming · نسخه‌ی ۱.۰.۰" must be.
QString inDirection(const QString& text, Qt::LayoutDirection direction) {
  if (direction != Qt::RightToLeft || text.isRightToLeft()) return text;
  return QChar(0x200F) + text;
}

}  // namespace

TextLabel::TextLabel(const QString& text, theme::TextStyle style, QWidget* parent, bool wrap)
    : QLabel(parent), plain_(text), style_(std::move(style)), wrap_(wrap) {
  setWordWrap(wrap);
  setTextInteractionFlags(Qt::NoTextInteraction);
  render();
}

void TextLabel::setPlainText(const QString& text) {
  if (plain_ == text) return;
  plain_ = text;
  render();
}

void TextLabel::changeEvent(QEvent* e) {
  QLabel::changeEvent(e);
  // The direction is baked into the rendered text. Font and palette changes, which render() itself
  // causes, are passed over, so it does not re-enter.
  if (e->type() == QEvent::LayoutDirectionChange) render();
}

void TextLabel::setStyle(theme::TextStyle style) {
  style_ = std::move(style);
  render();
}

void TextLabel::render() {
  setFont(style_.font());
  QPalette p = palette();
  p.setColor(QPalette::WindowText, theme::color(style_.color));
  p.setColor(QPalette::Text, theme::color(style_.color));
  setPalette(p);
  if (wrap_ && style_.height) {
    setTextFormat(Qt::RichText);
    setText(lineHeightHtml(plain_, *style_.height, layoutDirection()));
  } else {
    setTextFormat(Qt::PlainText);
    setText(inDirection(plain_, layoutDirection()));
    // Plain text carries no line height, so it becomes a floor, rounded up: 22.4 gives 23.
    if (style_.height) setMinimumHeight(int(std::ceil(style_.lineHeight())));
  }
  setAccessibleName(spoken_.isEmpty() ? plain_ : spoken_);
}

void TextLabel::setSpokenText(const QString& spoken) {
  if (spoken_ == spoken) return;
  spoken_ = spoken;
  setAccessibleName(spoken_.isEmpty() ? plain_ : spoken_);
}

// ---- Pill

Pill::Pill(const QString& text, theme::TextStyle style, QWidget* parent) : TextLabel(text, std::move(style), parent) {
  setContentsMargins(theme::pill::padding);
  setAlignment(Qt::AlignCenter);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Pill::setFill(const QColor& fill) {
  fill_ = fill;
  update();
}

void Pill::paintEvent(QPaintEvent* e) {
  {
    // This painter must end with the block, before the label's painting opens its own on the same
    // widget.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill_);
    p.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
  }
  TextLabel::paintEvent(e);
}

}  // namespace velmor
