#pragma once
// The kit's building blocks: text labels in the theme's styles, the rounded panel, the primary
// gradient button, the icon badge, the section title and the switch.

#include "controls/icons.h"
#include "controls/pressable.h"
#include "theme.h"

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QMargins>
#include <QVariantAnimation>

#include <functional>
#include <optional>

class QBoxLayout;

namespace velmor {

class ShadowEffect;

// A label in a TextStyle. Wrapped labels honour the style's line height.
class TextLabel : public QLabel {
  Q_OBJECT
 public:
  TextLabel(const QString& text, theme::TextStyle style, QWidget* parent = nullptr, bool wrap = false);
  void setPlainText(const QString& text);
  const QString& plainText() const { return plain_; }
  const theme::TextStyle& style() const { return style_; }
  void setStyle(theme::TextStyle style);

 protected:
  void changeEvent(QEvent* e) override;

 private:
  void render();
  QString plain_;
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

// ---- Panel
struct PanelLook {
  QColor fill;
  QColor border;
  qreal borderWidth = 1;
  qreal radius = 0;
  QColor pressedOverlay;  // transparent unless pressed and tappable
};
PanelLook panelLook(bool highlighted, bool tappable, bool down);

class Panel : public Pressable {
  Q_OBJECT
 public:
  explicit Panel(QWidget* parent = nullptr, QMargins padding = QMargins(theme::panel::pad, theme::panel::pad,
                                                                        theme::panel::pad, theme::panel::pad));
  void setHighlighted(bool highlighted);
  bool highlighted() const { return highlighted_; }
  PanelLook look() const { return panelLook(highlighted_, tappable(), isDown()); }
  // The panel's content goes into this layout (vertical by default).
  QBoxLayout* content() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool highlighted_ = false;
};

// ---- GradientButton
struct GradientButtonLook {
  bool enabled = false;     // taps call the action
  qreal opacity = 1;        // target opacity (animated towards)
  bool spinner = false;     // the busy indicator instead of the label
  QString label;
  theme::TextStyle labelStyle;
  QColor spinnerColor;
  qreal radius = 0;
};
GradientButtonLook gradientButtonLook(const QString& label, bool hasAction, bool busy);

class GradientButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit GradientButton(const QString& label, QWidget* parent = nullptr);
  void setOnPressed(std::function<void()> onPressed);
  void setBusy(bool busy);
  bool busy() const { return busy_; }
  GradientButtonLook look() const { return gradientButtonLook(text(), bool(onPressed_), busy_); }
  // The opacity drawn now; it moves to look().opacity over 150 ms.
  qreal currentOpacity() const { return opacity_; }
  QVariantAnimation& opacityAnimation() { return opacityAnimation_; }
  // The busy indicator's turn (pictures stop it at a fixed angle).
  QVariantAnimation& spinAnimation() { return spin_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void sync();
  std::function<void()> onPressed_;
  bool busy_ = false;
  qreal opacity_ = theme::button::disabledOpacity;
  QVariantAnimation opacityAnimation_;
  QVariantAnimation spin_;
  ShadowEffect* shadow_ = nullptr;
};

// ---- IconBadge
struct IconBadgeLook {
  QColor fill;
  QColor border;
  qreal radius = 0;
  bool gradientIcon = true;
  QColor iconColor;  // when not a gradient icon
};
IconBadgeLook iconBadgeLook(std::optional<QRgb> color);

class IconBadge : public QWidget {
  Q_OBJECT
 public:
  IconBadge(Icon icon, std::optional<QRgb> color = std::nullopt, QWidget* parent = nullptr);
  Icon icon() const { return icon_; }
  IconBadgeLook look() const { return iconBadgeLook(color_); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Icon icon_;
  std::optional<QRgb> color_;
};

// ---- SectionTitle
class SectionTitle : public QWidget {
  Q_OBJECT
 public:
  SectionTitle(const QString& title, const std::optional<QString>& subtitle = std::nullopt, QWidget* parent = nullptr);
  TextLabel* title() const { return title_; }
  TextLabel* subtitle() const { return subtitle_; }

 private:
  TextLabel* title_;
  TextLabel* subtitle_ = nullptr;
};

// ---- Switch
struct SwitchLook {
  QRectF track;
  QColor trackColor;
  QRectF knob;
  QColor knobColor;
};
SwitchLook switchLook(bool on, bool enabled, Qt::LayoutDirection direction);

class Switch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit Switch(QWidget* parent = nullptr);
  SwitchLook look() const { return switchLook(isChecked(), isEnabled(), layoutDirection()); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace velmor
