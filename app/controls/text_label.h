#pragma once
// Text in the theme's styles: the label, and the small rounded badge that is a label on a fill.

#include "theme.h"

#include <QColor>
#include <QLabel>
#include <QString>

namespace velmor {

// A label in a TextStyle. Wrapped labels honour the style's line height.
class TextLabel : public QLabel {
  Q_OBJECT
 public:
  TextLabel(const QString& text, theme::TextStyle style, QWidget* parent = nullptr, bool wrap = false);
  void setPlainText(const QString& text);
  const QString& plainText() const { return plain_; }
  const theme::TextStyle& style() const { return style_; }
  void setStyle(theme::TextStyle style);
  // What assistive tools read instead of the text (a figure with the unit beside it); empty: the text.
  void setSpokenText(const QString& spoken);

 protected:
  void changeEvent(QEvent* e) override;

 private:
  void render();
  QString plain_;
  QString spoken_;
  theme::TextStyle style_;
  bool wrap_;
};

// A small rounded badge: a text on a fill of its own.
class Pill : public TextLabel {
  Q_OBJECT
 public:
  Pill(const QString& text, theme::TextStyle style, QWidget* parent = nullptr);
  void setFill(const QColor& fill);
  const QColor& fill() const { return fill_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QColor fill_;
};

}  // namespace velmor
