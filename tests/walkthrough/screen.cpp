/*
 * Reads and drives widgets from outside, through object names, accessible texts and simulated
 * input. Window-wide lookups start from a fresh list of visible widgets, and a miss gives null or
 * an empty list. The reading methods accept null and answer with an empty text or false, while the
 * input methods dereference their widget, so callers must look up first and act after. No widget
 * is remembered between calls, so a screen change needs only a new lookup.
 */
#include "screen.h"

#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QTest>

#include <algorithm>

namespace velmor::walkthrough {

namespace {

// Puts each window before its descendants, so a search that stops at the first match sees the
// window itself first.
QList<QWidget*> shownWidgets() {
  QList<QWidget*> all;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    all.append(top);
    for (QWidget* w : top->findChildren<QWidget*>()) {
      if (w->isVisible()) all.append(w);
    }
  }
  return all;
}

// Measured inside the widget's own window, so scrolling changes the result and the window's place
// on the desktop does not.
int topOnWindow(const QWidget* w) { return w->mapTo(w->window(), QPoint(0, 0)).y(); }

// Joins name, description and value, each distinct text once: name "Ping" with value "Ping" gives
// just "Ping".
QString own(const QWidget* w) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(w));
  if (!face) return {};
  QStringList parts;
  for (QAccessible::Text kind : {QAccessible::Name, QAccessible::Description, QAccessible::Value}) {
    const QString t = face->text(kind).simplified();
    if (!t.isEmpty() && !parts.contains(t)) parts.append(t);
  }
  return parts.join(QStringLiteral(" · "));
}

}  // namespace

QWidget* Screen::find(const QString& objectName) const {
  for (QWidget* w : shownWidgets()) {
    if (w->objectName() == objectName) return w;
  }
  return nullptr;
}

QList<QWidget*> Screen::findAll(const QString& prefix) const {
  QList<QWidget*> found;
  for (QWidget* w : shownWidgets()) {
    if (w->objectName().startsWith(prefix)) found.append(w);
  }
  // Stable, so widgets at the same height keep the order they were found in.
  std::stable_sort(found.begin(), found.end(), [](QWidget* a, QWidget* b) { return topOnWindow(a) < topOnWindow(b); });
  return found;
}

QWidget* Screen::findClass(const char* className) const {
  for (QWidget* w : shownWidgets()) {
    if (w->inherits(className)) return w;
  }
  return nullptr;
}

QWidget* Screen::findByName(QWidget* parent, const QString& name) const {
  if (!parent) return nullptr;
  for (QWidget* w : parent->findChildren<QWidget*>()) {
    if (!w->isVisible()) continue;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
    if (face && face->text(QAccessible::Name).simplified() == name) return w;
  }
  return nullptr;
}

QString Screen::said(const QWidget* w) {
  if (!w) return {};
  QStringList parts;
  const auto add = [&parts](const QWidget* one) {
    const QString t = own(one);
    // Texts are compared whole, so a label that repeats its parent's text exactly is dropped.
    if (!t.isEmpty() && !parts.contains(t)) parts.append(t);
  };
  add(w);
  for (const QWidget* child : w->findChildren<QWidget*>()) {
    if (child->isVisible()) add(child);
  }
  return parts.join(QStringLiteral(" · "));
}

QString Screen::name(const QWidget* w) {
  QAccessibleInterface* face = w ? QAccessible::queryAccessibleInterface(const_cast<QWidget*>(w)) : nullptr;
  return face ? face->text(QAccessible::Name).simplified() : QString();
}

bool Screen::checked(const QWidget* w) {
  if (!w) return false;
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(w));
  if (face && face->state().checked) return true;
  // A panel holding a switch: the switch says it.
  for (const QWidget* child : w->findChildren<QWidget*>()) {
    QAccessibleInterface* c = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(child));
    // The first checkable child decides, on or off; later ones are not asked.
    if (c && c->state().checkable) return c->state().checked;
  }
  return false;
}

bool Screen::enabled(const QWidget* w) {
  if (!w || !w->isEnabled()) return false;
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(w));
  // Without an accessible interface, the widget's own enabled flag is enough.
  return !face || !face->state().disabled;
}

void Screen::reveal(QWidget* w) const {
  for (QWidget* up = w->parentWidget(); up; up = up->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(up)) {
      // The margins are 10 px sideways and 110 px above and below; only the nearest scroll area is
      // moved.
      area->ensureWidgetVisible(w, 10, 110);
      break;
    }
  }
}

void Screen::click(QWidget* w) const {
  for (QWidget* up = w->parentWidget(); up; up = up->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(up)) {
      area->ensureWidgetVisible(w, 10, 10);
      break;
    }
  }
  QTest::mouseMove(w, w->rect().center());
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

void Screen::type(QWidget* w, const QString& text) const {
  w->setFocus(Qt::MouseFocusReason);
  QTest::keyClicks(w, text);
}

void Screen::press(QWidget* w, Qt::Key key) const { QTest::keyClick(w, key); }

bool Screen::waitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  return QTest::qWaitFor(ready, int(limit.count()));
}

void Screen::settle() { QTest::qWait(450); }

bool Screen::save(const QString& path) const { return window_.grab().save(path, "PNG"); }

}  // namespace velmor::walkthrough
