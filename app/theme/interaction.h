#pragma once
// What every pressable control adds to its look under the pointer and with the keyboard's focus.
#include "theme/palette.h"

namespace velmor::theme {

// Under the pointer: white at `hoverOpacity` over the control's shape, quieter than the press.
// With the keyboard's focus: a ring in the accent just inside the shape's edge (a widget draws
// nothing outside its own bounds).
struct InteractionStyle {
  qreal hoverOpacity = 0.045;
  QRgb ring = violet;
  qreal ringOpacity = 0.85;
  qreal ringWidth = 1.6;
  qreal ringInset = 1.5;
};
inline const InteractionStyle interaction{};
// On the brand gradient (the primary button) a violet ring would vanish: the text colour instead.
inline const InteractionStyle onGradientInteraction{0.06, text, 0.9, 1.6, 2.5};

}  // namespace velmor::theme
