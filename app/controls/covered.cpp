/*
 * Hides and disables widgets, remembering whether each was enabled, and later restores that.
 */
#include "controls/covered.h"

#include <utility>

namespace velmor {

void Covered::cover(const QList<QWidget*>& widgets) {
  for (QWidget* w : widgets) {
    // Widgets already hidden are not recorded, so uncover() leaves them hidden.
    if (!w || w->isHidden()) continue;
    widgets_.append({w, w->isEnabled()});
    w->setEnabled(false);
    w->hide();
  }
}

void Covered::uncover() {
  // Emptied before the loop, so covering() is already false while show() runs.
  const QList<Entry> entries = std::exchange(widgets_, {});
  for (const Entry& e : entries) {
    if (!e.widget) continue;
    e.widget->setEnabled(e.wasEnabled);
    e.widget->show();
  }
}

}  // namespace velmor
