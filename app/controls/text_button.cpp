/*
 * Turns a text button style into a style sheet and gives it to a push button, which then draws its
 * states from it. Size and weight come through the font, with the weight repeated in the sheet
 * when the style asks for it.
 */
#include "controls/text_button.h"

#include "controls/interaction.h"

#include <algorithm>
#include <cmath>

namespace velmor {

QString textButtonSheet(const theme::TextButtonStyle& s) {
  const auto tint = [&s](qreal opacity) { return theme::withOpacity(s.color, opacity).name(QColor::HexArgb); };
  // The focus ring is a border that is always there, transparent until focused, so the size stays.
  const int ring = int(std::lround(theme::interaction.ringWidth));
  // Each `arg` fills the lowest marker left, so the calls follow the numbers, not the places in
  // the text. The border's width is taken off the padding: 8 with a ring of 2 leaves 6.
  QString sheet = QStringLiteral("QPushButton { color: %1; background: transparent; border: %6px solid transparent;"
                                 " padding: %2px %3px; border-radius: %4px;%5 }")
                      .arg(theme::color(s.color).name())
                      .arg(std::max(0, s.padV - ring))
                      .arg(std::max(0, s.padH - ring))
                      .arg(s.radius)
                      .arg(s.weightInSheet ? QStringLiteral(" font-weight: %1;").arg(s.weight) : QString())
                      .arg(ring);
  sheet += (s.focusAsHover ? QStringLiteral(" QPushButton:hover, QPushButton:focus { background: %1; }")
                           : QStringLiteral(" QPushButton:hover { background: %1; }"))
               .arg(tint(s.hoverOpacity));
  sheet += QStringLiteral(" QPushButton:focus { border-color: %1; }")
               .arg(theme::withOpacity(theme::interaction.ring, theme::interaction.ringOpacity).name(QColor::HexArgb));
  // Rules of equal weight are settled by order, so pressed must come after hover and focus to win
  // over their background.
  if (s.pressedOpacity > 0) sheet += QStringLiteral(" QPushButton:pressed { background: %1; }").arg(tint(s.pressedOpacity));
  if (s.disabledOpacity > 0) sheet += QStringLiteral(" QPushButton:disabled { color: %1; }").arg(tint(s.disabledOpacity));
  return sheet;
}

TextButton::TextButton(const QString& label, const theme::TextButtonStyle& style, QWidget* parent)
    : QPushButton(label, parent), style_(style) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  pressOnEnter(this);
  setFont(theme::body(style_.textSize, style_.color, style_.weight).font());
  setStyleSheet(textButtonSheet(style_));
}

}  // namespace velmor
