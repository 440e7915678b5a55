#pragma once
// The base of the kit's custom-painted tap targets (tappable panels, navigation cells): mouse and
// keyboard input, a pressed state for the touch feedback, the hover and focus looks, and an
// accessible button with a Press action that does what a tap does.

#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>

class QPainter;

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
  // The role assistive tools announce while tappable (a button unless told otherwise: a tab).
  void setSpokenRole(int role) { spokenRole_ = role; }
  int spokenRole() const { return spokenRole_; }

  // Tappable and under the pointer; with the keyboard's focus.
  bool isHovered() const;
  bool showsFocus() const;
  // The corner radius of the shape the hover and focus looks follow when the widget draws nothing
  // else (a segment of the region picker).
  void setShapeRadius(qreal radius);
  // Members of one arrow group (the region picker's segments): the arrow keys move the focus
  // between them.
  void setArrowGroup(QList<Pressable*> group) { arrowGroup_ = std::move(group); }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  // The hover and focus looks over a rounded `shape`; the subclasses' paint ends with it.
  void paintHoverAndFocus(QPainter& p, const QRectF& shape, qreal radius) const;

 private:
  void setDown(bool down);

  std::function<void()> onTap_;
  bool down_ = false;
  bool selected_ = false;
  QString spokenName_;
  int spokenRole_ = 0;  // none: a button
  qreal shapeRadius_ = 0;
  QList<Pressable*> arrowGroup_;
};

// Registers the accessible interfaces of the kit's controls; safe to call more than once.
void installAccessibleControls();

}  // namespace velmor
