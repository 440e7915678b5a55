#pragma once
// What every pressable control adds to its look under the pointer and with the keyboard's focus.
#include "theme/palette.h"

namespace velmor::theme {

// Under the pointer: white at `hoverOpacity` over the control's shape, quieter than the press, and
// on a bright fill, where such a veil does not show, a lifted border of white at
// `hoverBorderOpacity` (none when zero). With the keyboard's focus: a ring in the accent inside the
// shape's edge, clear of the border so that it never reads as a highlighted panel (a widget draws
// nothing outside its own bounds).
struct InteractionStyle {
  qreal hoverOpacity = 0.045;
  qreal hoverBorderOpacity = 0;
  qreal hoverBorderWidth = 1.2;
  QRgb ring = violet;
  qreal ringOpacity = 0.85;
  qreal ringWidth = 1.6;
  qreal ringInset = 3;
};
inline const InteractionStyle interaction{};
// On the brand gradient (the primary button) a violet ring would vanish: the text colour instead.
inline const InteractionStyle onGradientInteraction{0.06, 0.55, 1.2, text, 0.9, 1.6, 3};
// The switch's track is cyan when on.
inline const InteractionStyle switchInteraction{0.045, 0.5, 1.2, violet, 0.9, 1.6, 0};

}  // namespace velmor::theme
