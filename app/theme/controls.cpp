/*
 * Builds the style values of shared controls that need code rather than a constant.
 */
#include "theme/controls.h"

#include "theme/text.h"

#include <QColor>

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

// The selection colour is written with its alpha (HexArgb), since the plain name() would drop it.
QString textFieldSheet() {
  return QStringLiteral("QLineEdit { background: transparent; border: none; selection-background-color: %1; }")
      .arg(withOpacity(violet, input::selectionOpacity).name(QColor::HexArgb));
}

}  // namespace velmor::theme
