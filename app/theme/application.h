#pragma once
// The application-wide font, palette and the little a style sheet must say.
#include <QFont>
#include <QPalette>
#include <QString>

namespace velmor::theme {

// ---- the application theme
struct Theme {
  QFont font;          // "Markazi", the application's default
  QPalette palette;    // dark, from the palette above
  QString styleSheet;  // input fields, scroll areas, tool tips
};
Theme buildTheme();

}  // namespace velmor::theme
