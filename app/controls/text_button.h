#pragma once
// A flat button of coloured text in a TextButtonStyle (the route finder's stop and "back to
// automatic", the games tab's support link, a dialog's actions).

#include "theme.h"

#include <QPushButton>

namespace velmor {

class TextButton : public QPushButton {
  Q_OBJECT
 public:
  explicit TextButton(const QString& label, const theme::TextButtonStyle& style = theme::linkButtonStyle,
                      QWidget* parent = nullptr);
  const theme::TextButtonStyle& style() const { return style_; }

 private:
  theme::TextButtonStyle style_;
};

// The style sheet a TextButton draws itself with.
QString textButtonSheet(const theme::TextButtonStyle& style);

}  // namespace velmor
