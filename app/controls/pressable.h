#pragma once
// The base of the kit's custom-painted tap targets (tappable panels, navigation cells): mouse and
// keyboard input, a pressed state for the touch feedback, and an accessible button with a Press
// action that does what a tap does.

#include <QString>
#include <QWidget>

#include <functional>

namespace velmor {

class Pressable : public QWidget {
  Q_OBJECT
 public:
  explicit Pressable(QWidget* parent = nullptr);

  // Without an action the widget does not react to taps and is no button for assistive tools.
  void setOnTap(std::function<void()> onTap);
  bool tappable() const { return bool(onTap_); }
  // Runs the action, as a tap does.
  void tap();

  bool isDown() const { return down_; }
  // "Selected" for assistive tools (the visible tab, for example).
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);

  // The name assistive tools announce.
  void setSpokenName(const QString& name);
  QString spokenName() const { return spokenName_; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void setDown(bool down);

  std::function<void()> onTap_;
  bool down_ = false;
  bool selected_ = false;
  QString spokenName_;
};

// Registers the accessible interfaces of the kit's controls; safe to call more than once.
void installAccessibleControls();

}  // namespace velmor
