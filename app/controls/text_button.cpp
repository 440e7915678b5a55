#include "controls/text_button.h"

namespace velmor {

QString textButtonSheet(const theme::TextButtonStyle& s) {
  const auto tint = [&s](qreal opacity) { return theme::withOpacity(s.color, opacity).name(QColor::HexArgb); };
  QString sheet = QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: %2px %3px;"
                                 " border-radius: %4px;%5 }")
                      .arg(theme::color(s.color).name())
                      .arg(s.padV)
                      .arg(s.padH)
                      .arg(s.radius)
                      .arg(s.weightInSheet ? QStringLiteral(" font-weight: %1;").arg(s.weight) : QString());
  sheet += (s.focusAsHover ? QStringLiteral(" QPushButton:hover, QPushButton:focus { background: %1; }")
                           : QStringLiteral(" QPushButton:hover { background: %1; }"))
               .arg(tint(s.hoverOpacity));
  if (s.pressedOpacity > 0) sheet += QStringLiteral(" QPushButton:pressed { background: %1; }").arg(tint(s.pressedOpacity));
  if (s.disabledOpacity > 0) sheet += QStringLiteral(" QPushButton:disabled { color: %1; }").arg(tint(s.disabledOpacity));
  return sheet;
}

TextButton::TextButton(const QString& label, const theme::TextButtonStyle& style, QWidget* parent)
    : QPushButton(label, parent), style_(style) {
  setCursor(Qt::PointingHandCursor);
  setFont(theme::body(style_.textSize, style_.color, style_.weight).font());
  setStyleSheet(textButtonSheet(style_));
}

}  // namespace velmor
