#pragma once
// Sizes and style records of the shared controls: panel, gradient button, badge, section title,
// switch, chip, text button and progress bar.
#include "theme/palette.h"
#include "theme/window.h"

#include <chrono>

namespace velmor::theme {

using namespace std::chrono_literals;

namespace panel {
inline constexpr qreal radius = 22;
inline constexpr qreal highlightOpacity = 0.6;
inline constexpr int pad = 16;
inline constexpr qreal pressOpacity = 0.06;
}  // namespace panel

namespace button {
inline constexpr int height = 58;
inline constexpr qreal radius = 18;
inline constexpr qreal disabledOpacity = 0.5;
inline constexpr auto opacityAnimation = 150ms;
inline constexpr qreal shadowOpacity = 0.4;
inline constexpr qreal shadowBlur = 28;
inline constexpr qreal shadowOffset = 10;
inline constexpr qreal spinner = 22;
inline constexpr qreal spinnerStroke = 2.5;
inline constexpr qreal labelSize = 22;
}  // namespace button

namespace badge {
inline constexpr qreal size = 44;
inline constexpr qreal radius = 14;
inline constexpr qreal fillOpacity = 0.13;
inline constexpr qreal borderOpacity = 0.18;
inline constexpr qreal icon = 22;
}  // namespace badge

namespace section {
inline constexpr qreal titleSize = 34;
inline constexpr qreal titleHeight = 1.2;
inline constexpr int gap = 2;
inline constexpr qreal subtitleSize = 16.5;
inline constexpr qreal subtitleHeight = 1.5;
}  // namespace section

namespace switcher {
inline constexpr qreal width = 52;
inline constexpr qreal height = 30;
inline constexpr qreal knobInset = 4;
}  // namespace switcher

namespace chip {
inline constexpr qreal height = 34;
inline constexpr qreal radius = 17;
inline constexpr int padH = 14;
inline constexpr qreal textSize = 15;
inline constexpr qreal disabledOpacity = 0.5;
}  // namespace chip

namespace textButton {
inline constexpr qreal textSize = 17;
}  // namespace textButton

namespace iconButton {
inline constexpr int pad = 8;  // around the icon, each side
inline constexpr qreal pressedOpacity = 0.08;  // of white, a disc behind the pressed icon
}  // namespace iconButton

namespace progress {
inline constexpr qreal height = 8;
inline constexpr QRgb track = 0xFF181B29;
}  // namespace progress

// A selectable chip: its accent when selected, at these opacities; `change` animates between the two
// looks (none when zero).
struct ChipStyle {
  QRgb accent = violet;
  qreal fillOpacity = 0.16;
  qreal borderOpacity = panel::highlightOpacity;
  qreal textSize = chip::textSize;
  std::chrono::milliseconds change = 0ms;
};
inline const ChipStyle chipStyle{};

// A flat button of coloured text; a tint of its colour behind it on hover (and focus, pressed when
// given), its colour faded when disabled (when given).
struct TextButtonStyle {
  QRgb color = cyan;
  qreal textSize = textButton::textSize;
  int weight = 600;
  int padV = 8;
  int padH = 16;
  qreal radius = 12;
  qreal hoverOpacity = 0.08;
  bool focusAsHover = false;
  qreal pressedOpacity = 0;   // none when zero
  qreal disabledOpacity = 0;  // none when zero
  bool weightInSheet = false;
};
inline const TextButtonStyle linkButtonStyle{};
TextButtonStyle dialogActionStyle(QRgb color, int weight);

// The text field's line edit draws only its text, cursor and selection; the field paints its frame.
QString textFieldSheet();

// A bar filled from the start side over a rounded track; no fill colour means the brand gradient.
struct ProgressBarStyle {
  qreal height = progress::height;
  QRgb track = progress::track;
  qreal trackOpacity = 1;
  std::optional<QRgb> fill = cyan;
};
inline const ProgressBarStyle progressBarStyle{};

}  // namespace velmor::theme
