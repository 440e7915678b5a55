#pragma once
// Text styles and the text scale every one of them is drawn at.
#include "theme/palette.h"

#include <QFont>
#include <QString>

#include <optional>

namespace velmor::theme {

// ---- text
inline constexpr const char* textFamily = "Markazi";
inline constexpr const char* brandFamily = "Readex";

struct TextStyle {
  QString family = QString::fromLatin1(textFamily);
  qreal size = 16;  // logical pixels, before the text scale
  QRgb color = text;
  int weight = 400;
  std::optional<qreal> height;  // line height as a factor of the size
  qreal letterSpacing = 0;      // logical pixels

  // The font at the current text scale.
  QFont font() const;
  // Line height in logical pixels at the current text scale (the font's own when none is set).
  qreal lineHeight() const;
};

// Titles and large numbers: "Markazi", bold unless told otherwise.
TextStyle display(qreal size, QRgb color = text, std::optional<qreal> height = std::nullopt, int weight = 700);
// Running text in "Markazi".
TextStyle body(qreal size, QRgb color = text, int weight = 400);

// The user's text-size setting may change text by at most 10 % down and 20 % up.
inline constexpr qreal minTextScale = 0.9;
inline constexpr qreal maxTextScale = 1.2;
qreal clampTextScale(qreal desktopScale);
// The desktop's text scale: the system font's size against the size the platform gives when the
// desktop has no text-size setting (1.0 for a family whose default size is not known).
qreal desktopTextScale(const QFont& systemFont);
// The scale every TextStyle is drawn at; the root sets it, clamped, before any page is built.
void setTextScale(qreal scale);
qreal textScale();

}  // namespace velmor::theme
