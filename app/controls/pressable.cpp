/*
 * Turns mouse, keyboard and assistive input into one action: these routes end in `tap`, which runs
 * the function given to `setOnTap`. Whether there is such a function also decides the cursor, the
 * focus policy, the spoken role and the hover and focus looks. The accessible interface reads the
 * widget's state at each query, and `installAccessibleControls` has to run before Qt first looks
 * up a widget's interface, because Qt keeps the one it finds.
 */
#include "controls/pressable.h"

#include "controls/accessible.h"
#include "controls/interaction.h"
#include "controls/reading_order.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace velmor {

namespace {

class PressableAccessible : public KitAccessible {
 public:
  explicit PressableAccessible(Pressable* w) : KitAccessible(w, w->tappable() ? QAccessible::Button : QAccessible::Grouping) {}

  Pressable* pressable() const { return static_cast<Pressable*>(widget()); }

  QAccessible::Role role() const override {
    // Asked anew each time because an action can be set or removed after the interface was made; a
    // spoken role counts only while there is one.
    if (!pressable()->tappable()) return QAccessible::Grouping;
    return pressable()->spokenRole() ? QAccessible::Role(pressable()->spokenRole()) : QAccessible::Button;
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && !pressable()->spokenName().isEmpty()) return pressable()->spokenName();
    return KitAccessible::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = KitAccessible::state();
    if (pressable()->isSelected()) {
      s.selectable = true;
      s.selected = true;
    }
    if (pressable()->isDown()) s.pressed = true;
    return s;
  }
  QStringList actionNames() const override {
    if (!pressable()->tappable()) return {};
    return {QAccessibleActionInterface::pressAction()};
  }
  void doAction(const QString& name) override {
    // What cannot be seen or used cannot be pressed (a page or a dialog covers it).
    if (name == QAccessibleActionInterface::pressAction() && pressable()->isVisible() && pressable()->isEnabled())
      pressable()->tap();
  }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
  // Qt tries the object's own class name first and then those of its base classes, so subclasses
  // without an interface of their own end up here too.
  if (className == QLatin1String("velmor::Pressable") && object && object->isWidgetType())
    return new PressableAccessible(static_cast<Pressable*>(object));
  return nullptr;
}

}  // namespace

Pressable::Pressable(QWidget* parent) : QWidget(parent) {
  // Repainted when the pointer comes and goes.
  setAttribute(Qt::WA_Hover);
}

bool Pressable::isHovered() const { return tappable() && showsHover(*this); }

bool Pressable::showsFocus() const { return tappable() && showsFocusRing(*this); }

void Pressable::setShapeRadius(qreal radius) {
  shapeRadius_ = radius;
  update();
}

void Pressable::paintHoverAndFocus(QPainter& p, const QRectF& shape, qreal radius) const {
  if (tappable()) paintInteraction(p, *this, shape, radius);
}

void Pressable::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintHoverAndFocus(p, rect(), shapeRadius_);
}

void Pressable::setOnTap(std::function<void()> onTap) {
  onTap_ = std::move(onTap);
  setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setFocusPolicy(onTap_ ? Qt::TabFocus : Qt::NoFocus);
  // Without an action the release handler returns early, so a press under way would otherwise stay
  // shown as down.
  if (!onTap_) setDown(false);
}

void Pressable::tap() {
  // A copy: the action may replace or destroy this widget's action.
  if (auto action = onTap_) action();
}

void Pressable::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  QAccessible::State changed;
  // The flag tells which state changed, not its new value; that is read from `state()`.
  changed.selected = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
  update();
}

void Pressable::setSpokenName(const QString& name) {
  if (spokenName_ == name) return;
  spokenName_ = name;
  QAccessibleEvent event(this, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

void Pressable::setDown(bool down) {
  if (down_ == down) return;
  down_ = down;
  update();
}

void Pressable::mousePressEvent(QMouseEvent* e) {
  // The base handler ignores the event, so Qt passes it on to the parent.
  if (!onTap_ || e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  setDown(true);
  e->accept();
}

void Pressable::mouseMoveEvent(QMouseEvent* e) {
  // Dragging off the widget lifts the pressed state and dragging back restores it, within the same
  // press.
  if (onTap_ && (e->buttons() & Qt::LeftButton)) setDown(rect().contains(e->position().toPoint()));
  QWidget::mouseMoveEvent(e);
}

void Pressable::mouseReleaseEvent(QMouseEvent* e) {
  if (!onTap_ || e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
  // Has to be read before `setDown(false)` clears `down_`.
  const bool inside = down_ && rect().contains(e->position().toPoint());
  setDown(false);
  e->accept();
  // Comes last because the action may destroy this widget.
  if (inside) tap();
}

void Pressable::keyPressEvent(QKeyEvent* e) {
  if (onTap_ && (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
    tap();
    return;
  }
  // At the end of a group the move still counts as handled, so the arrow key goes no further.
  if (arrowGroup_.contains(this) &&
      moveFocusByArrow(this, QList<QWidget*>(arrowGroup_.begin(), arrowGroup_.end()), e->key()))
    return;
  QWidget::keyPressEvent(e);
}

void installAccessibleControls() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Qt asks the factory installed last first, so `factory` sees a Pressable before
  // `kitAccessibleFactory` does.
  QAccessible::installFactory(kitAccessibleFactory);
  QAccessible::installFactory(factory);
}

}  // namespace velmor
