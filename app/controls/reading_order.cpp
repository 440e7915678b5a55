/*
 * Moves the keyboard focus by where widgets stand on screen, not by the order they were created
 * in. `takesTab` filters the candidates, `sortByLines` orders them, and `focusAndReveal` focuses
 * the chosen one and scrolls it into view. Travel through a list of regions wraps round at the
 * ends, while arrow travel within a group stops there.
 */
#include "controls/reading_order.h"

#include "theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>

namespace velmor {

namespace {

bool takesTab(const QWidget* w, const QWidget* region) {
  // Visibility is measured against the region, so a region that is itself hidden still yields its
  // widgets.
  if (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || !w->isVisibleTo(region)) return false;
  return !qobject_cast<const QAbstractScrollArea*>(w) && !qobject_cast<const QScrollBar*>(w);
}

// Sorted by lines: a widget whose top lies above the bottom of the line being filled joins it;
// within a line, from the start side; a container before what it holds.
void sortByLines(QList<QWidget*>& widgets, QWidget* region) {
  struct Placed {
    QWidget* w;
    QRect r;
  };
  QList<Placed> placed;
  for (QWidget* w : widgets) placed.append({w, QRect(w->mapTo(region, QPoint(0, 0)), w->size())});
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.r.top() < b.r.top(); });
  const bool rtl = region->layoutDirection() == Qt::RightToLeft;
  auto startFirst = [rtl](const Placed& a, const Placed& b) {
    // On a shared start edge the wider widget goes first, which is what puts a container before
    // its content.
    if (rtl) return a.r.right() != b.r.right() ? a.r.right() > b.r.right() : a.r.width() > b.r.width();
    return a.r.left() != b.r.left() ? a.r.left() < b.r.left() : a.r.width() > b.r.width();
  };
  widgets.clear();
  for (qsizetype i = 0; i < placed.size();) {
    qsizetype end = i + 1;
    int bottom = placed[i].r.bottom();
    // The line grows as widgets join: with spans 0 to 39, 20 to 59 and 50 to 80, the third joins
    // because of the second, though it does not reach the first.
    while (end < placed.size() && placed[end].r.top() < bottom) {
      bottom = std::max(bottom, placed[end].r.bottom());
      ++end;
    }
    std::stable_sort(placed.begin() + i, placed.begin() + end, startFirst);
    for (qsizetype k = i; k < end; ++k) widgets.append(placed[k].w);
    i = end;
  }
}

void focusAndReveal(QWidget* w, bool next) {
  w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
    auto* scroll = qobject_cast<QScrollArea*>(p);
    if (!scroll) continue;
    scroll->ensureWidgetVisible(w, 0, 0);
    // In view is not enough: clear of the navigation bar that floats over the bottom of a tab too.
    QScrollBar* bar = scroll->verticalScrollBar();
    // Measured only after `ensureWidgetVisible`, which may have moved the widget within the
    // viewport.
    const QRect r(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
    const int clearBottom = scroll->viewport()->height() - (theme::navbar::height + 2 * theme::navbar::bottom);
    // With the clear zone ending at 500, a widget from 480 to 560 scrolls by 60, but one from 20
    // to 560 only by 20, so that its top stays in view.
    if (r.bottom() > clearBottom) bar->setValue(bar->value() + std::min(r.bottom() - clearBottom, r.top()));
  }
}

}  // namespace

QList<QWidget*> readingOrder(QWidget* region) {
  QList<QWidget*> widgets;
  if (!region) return widgets;
  for (QWidget* w : region->findChildren<QWidget*>()) {
    if (takesTab(w, region)) widgets.append(w);
  }
  sortByLines(widgets, region);
  return widgets;
}

bool focusInReadingOrder(const QList<QWidget*>& regions, bool next) {
  QList<QWidget*> order;
  for (QWidget* region : regions) order.append(readingOrder(region));
  if (order.isEmpty()) return false;
  const qsizetype n = order.size();
  const qsizetype at = order.indexOf(QApplication::focusWidget());
  // With four widgets, going back from the first gives (0 + 3) % 4 = 3, the last. A focus outside
  // the regions gives -1 and starts at one end.
  const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
  focusAndReveal(order[to], next);
  return true;
}

bool moveFocusByArrow(QWidget* from, const QList<QWidget*>& group, int key) {
  const bool rtl = from->layoutDirection() == Qt::RightToLeft;
  bool next;
  switch (key) {
    // In a right-to-left layout the following widget stands to the left, so the left arrow moves
    // on.
    case Qt::Key_Left: next = rtl; break;
    case Qt::Key_Right: next = !rtl; break;
    case Qt::Key_Up: next = false; break;
    case Qt::Key_Down: next = true; break;
    default: return false;
  }
  QWidget* parent = from->parentWidget();
  QList<QWidget*> order;
  for (QWidget* w : group) {
    if (w && takesTab(w, parent)) order.append(w);
  }
  sortByLines(order, parent);
  const qsizetype at = order.indexOf(from);
  // A `from` that is not in the group or cannot take the focus leaves the key unhandled.
  if (at < 0) return false;
  const qsizetype to = at + (next ? 1 : -1);
  // The ends stay where they are, as in a segmented control.
  if (to < 0 || to >= order.size()) return true;
  focusAndReveal(order[to], next);
  return true;
}

}  // namespace velmor
