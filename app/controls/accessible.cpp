#include "controls/accessible.h"

#include <QVariant>
#include <QWidget>

namespace velmor {

namespace {

constexpr const char* kRole = "velmorSpokenRole";
constexpr const char* kValue = "velmorSpokenValue";
constexpr const char* kHidden = "velmorSpokenHidden";

}  // namespace

void speakAs(QWidget* w, QAccessible::Role role) { w->setProperty(kRole, int(role)); }

void setSpokenValue(QWidget* w, const QString& value) {
  if (w->property(kValue).toString() == value) return;
  w->setProperty(kValue, value);
  QAccessibleValueChangeEvent event(w, value);
  QAccessible::updateAccessibility(&event);
}

void hideFromAssistiveTools(QWidget* w) { w->setProperty(kHidden, true); }

bool hiddenFromAssistiveTools(const QWidget* w) { return w->property(kHidden).toBool(); }

KitAccessible::KitAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}

QAccessible::Role KitAccessible::role() const {
  const QVariant role = widget()->property(kRole);
  return role.isValid() ? QAccessible::Role(role.toInt()) : QAccessibleWidget::role();
}

QAccessible::State KitAccessible::state() const {
  QAccessible::State s = QAccessibleWidget::state();
  if (hiddenFromAssistiveTools(widget())) s.invisible = true;
  return s;
}

QString KitAccessible::text(QAccessible::Text t) const {
  if (t == QAccessible::Value) {
    const QVariant value = widget()->property(kValue);
    if (value.isValid()) return value.toString();
  }
  return QAccessibleWidget::text(t);
}

QList<QWidget*> KitAccessible::shownChildren() const {
  QList<QWidget*> children;
  for (QObject* o : widget()->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (w && !w->isWindow() && !hiddenFromAssistiveTools(w)) children.append(w);
  }
  return children;
}

int KitAccessible::childCount() const { return int(shownChildren().size()); }

QAccessibleInterface* KitAccessible::child(int index) const {
  const QList<QWidget*> children = shownChildren();
  return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children[index]) : nullptr;
}

int KitAccessible::indexOfChild(const QAccessibleInterface* child) const {
  if (!child) return -1;
  return int(shownChildren().indexOf(qobject_cast<QWidget*>(child->object())));
}

QAccessibleInterface* kitAccessibleFactory(const QString& className, QObject* object) {
  if (className != QLatin1String("QWidget") || !object || !object->isWidgetType()) return nullptr;
  auto* w = static_cast<QWidget*>(object);
  return new KitAccessible(w, w->isWindow() ? QAccessible::Window : QAccessible::Client);
}

}  // namespace velmor
