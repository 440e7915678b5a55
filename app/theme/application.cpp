/*
 * Builds the application theme as plain values: a font, a palette and a short style sheet. Nothing
 * is applied here; the caller receives the record and installs it.
 */
#include "theme/application.h"

#include "theme/palette.h"
#include "theme/text.h"

namespace velmor::theme {

Theme buildTheme() {
  Theme t;
  // The font is fixed at the text scale in force now, so a later change of scale needs a new
  // theme; the palette and the style sheet do not depend on it.
  t.font = body(16).font();

  QPalette& p = t.palette;
  const QColor bg = color(background);
  // Active and inactive get the same colours, so a window looks no different when it loses the
  // focus.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Window, bg);
    p.setColor(group, QPalette::Base, color(surface));
    p.setColor(group, QPalette::AlternateBase, color(raised));
    p.setColor(group, QPalette::WindowText, color(text));
    p.setColor(group, QPalette::Text, color(text));
    p.setColor(group, QPalette::ButtonText, color(text));
    p.setColor(group, QPalette::BrightText, color(text));
    p.setColor(group, QPalette::Button, color(surface));
    p.setColor(group, QPalette::PlaceholderText, color(dim));
    p.setColor(group, QPalette::Highlight, color(violet));
    p.setColor(group, QPalette::HighlightedText, bg);
    p.setColor(group, QPalette::Link, color(cyan));
    p.setColor(group, QPalette::ToolTipBase, color(raised));
    p.setColor(group, QPalette::ToolTipText, color(text));
  }
  // Only these two roles are dimmed when disabled, and only after the loop, which would otherwise
  // overwrite them with the normal text colour.
  p.setColor(QPalette::Disabled, QPalette::Text, color(dim));
  p.setColor(QPalette::Disabled, QPalette::WindowText, color(dim));

  // Only what the palette cannot say: transparent scroll areas and slim scroll bars.
  t.styleSheet = QStringLiteral(
                     "QScrollArea, QScrollArea > QWidget > QWidget#page { background: transparent; border: none; }"
                     "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
                     "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
                     "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
                     "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"
                     "QToolTip { background: %2; color: %3; border: none; padding: 6px; }")
                     .arg(withOpacity(white, 0.12).name(QColor::HexArgb), color(raised).name(), color(text).name());
  return t;
}

}  // namespace velmor::theme
