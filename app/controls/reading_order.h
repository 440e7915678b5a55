#pragma once
// Keyboard focus in the order a reader of the page meets its controls: top to bottom and, within a
// line, from the start side (right to left in this application), whatever order the widgets were
// made in (cards and segments come and go as the state changes).

#include <QList>

class QWidget;

namespace velmor {

// The widgets under `region` that take the focus from Tab, showing and enabled, in reading order.
// Scroll areas themselves are left out: their content is what takes the focus.
QList<QWidget*> readingOrder(QWidget* region);

// Moves the focus to the next (or previous) widget of `regions`, the regions one after the other and
// round; a scroll area around the new focus scrolls it into view. True when the focus moved.
bool focusInReadingOrder(const QList<QWidget*>& regions, bool next);

// An arrow key pressed on `from`, one of `group` (siblings side by side): the focus moves to the
// neighbour on the key's side, in reading order (left is onward in a right-to-left layout). True
// when the key was an arrow and the focus moved.
bool moveFocusByArrow(QWidget* from, const QList<QWidget*>& group, int key);

}  // namespace velmor
