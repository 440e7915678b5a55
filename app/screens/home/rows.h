#pragma once
// The rows under the region picker: the best-route button, the anti-lag and auto-switch toggles.

#include "controls/gradient.h"
#include "controls/icons.h"
#include "controls/panel.h"
#include "controls/switch.h"
#include "controls/text_label.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace velmor {

class AppState;

// A panel with a gradient icon, a title over a subtitle, and something at the end side.
class IconRow : public Panel {
  Q_OBJECT
 public:
  IconRow(Icon icon, const QString& title, QWidget* end, const theme::RowStyle& style = theme::home::row,
          QWidget* parent = nullptr);
  GradientIcon* icon() const { return icon_; }
  TextLabel* subtitle() const { return subtitle_; }

 private:
  GradientIcon* icon_;
  TextLabel* subtitle_;
};

class BestRouteButton : public IconRow {
  Q_OBJECT
 public:
  BestRouteButton(AppState& state, std::function<void()> onOpen, QWidget* parent = nullptr);
  void sync();

 private:
  AppState& state_;
};

// A row whose end is a switch; the switch is spoken as the row's title, and named `toggleName`.
class SwitchRow : public IconRow {
  Q_OBJECT
 public:
  SwitchRow(Icon icon, const QString& title, const QString& toggleName, QWidget* parent = nullptr);
  Switch* toggle() const { return switch_; }

 protected:
  SwitchRow(Icon icon, const QString& title, const QString& toggleName, Switch* toggle, QWidget* parent);
  Switch* const switch_;
};

class AntiLagSwitch : public SwitchRow {
  Q_OBJECT
 public:
  explicit AntiLagSwitch(AppState& state, QWidget* parent = nullptr);
  void sync();
  bool changeable() const;

 private:
  AppState& state_;
};

class ToggleRow : public SwitchRow {
  Q_OBJECT
 public:
  ToggleRow(bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);
  void setValue(bool value);
  bool value() const { return value_; }

 private:
  bool value_;
  std::function<void(bool)> onChanged_;
};

}  // namespace velmor
