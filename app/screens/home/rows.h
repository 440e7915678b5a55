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
  IconRow(Icon icon, const QString& title, QWidget* end, QWidget* parent = nullptr);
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

class AntiLagSwitch : public IconRow {
  Q_OBJECT
 public:
  explicit AntiLagSwitch(AppState& state, QWidget* parent = nullptr);
  void sync();
  bool changeable() const;
  Switch* toggle() const { return switch_; }

 private:
  AppState& state_;
  Switch* switch_;
};

class ToggleRow : public IconRow {
  Q_OBJECT
 public:
  ToggleRow(bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);
  void setValue(bool value);
  bool value() const { return value_; }
  Switch* toggle() const { return switch_; }

 private:
  bool value_;
  std::function<void(bool)> onChanged_;
  Switch* switch_;
};

}  // namespace velmor
