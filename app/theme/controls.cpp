#include "theme/controls.h"

namespace velmor::theme {

TextButtonStyle dialogActionStyle(QRgb color, int weight) {
  TextButtonStyle s;
  s.color = color;
  s.textSize = dialog::actionSize;
  s.weight = weight;
  s.padH = 14;
  s.focusAsHover = true;
  s.pressedOpacity = 0.16;
  s.weightInSheet = true;
  return s;
}

}  // namespace velmor::theme
