#pragma once
// A one-line text field in the theme's look: filled, rounded, a hairline border that turns violet
// while focused, room for an icon or button at the start side.

#include "controls/icons.h"
#include "controls/pressable.h"
#include "theme.h"

#include <QColor>
#include <QLineEdit>
#include <QTimer>

namespace velmor {

struct TextFieldLook {
  QColor fill;
  QColor border;
  qreal borderWidth = 1;
  qreal radius = 0;
  QColor cursor;
};
TextFieldLook textFieldLook(bool focused);

class TextField : public QLineEdit {
  Q_OBJECT
 public:
  explicit TextField(const QString& hint, QWidget* parent = nullptr);
  TextFieldLook look() const { return textFieldLook(hasFocus()); }
  // A widget at the start side of the surrounding direction (the field takes ownership), and, with
  // `balanced`, as much empty room at the other side, so centred text stays centred.
  void setStartWidget(QWidget* widget, bool balanced);
  QWidget* startWidget() const { return start_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void focusInEvent(QFocusEvent*) override;
  void focusOutEvent(QFocusEvent*) override;

 private:
  void place();
  QWidget* start_ = nullptr;
  bool balanced_ = false;
  // The toolkit draws the text cursor in the text's colour; this field draws its own.
  QTimer blink_;
  bool cursorOn_ = false;
};

// A round icon button (no background) for use inside fields and headers.
class IconButton : public Pressable {
  Q_OBJECT
 public:
  IconButton(Icon icon, QRgb color, qreal size, const QString& tooltip, QWidget* parent = nullptr);
  Icon icon() const { return icon_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Icon icon_;
  QRgb color_;
  qreal size_;
};

// A plain icon, drawn in one colour.
class IconView : public QWidget {
  Q_OBJECT
 public:
  IconView(Icon icon, QRgb color, qreal size, QWidget* parent = nullptr);
  Icon icon() const { return icon_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Icon icon_;
  QRgb color_;
  qreal size_;
};

}  // namespace velmor
