#pragma once
// The hover and focus looks of the kit's pressable controls, drawn from the theme's
// InteractionStyle over each control's own shape.

#include "theme.h"

#include <QPainterPath>
#include <QRectF>

class QAbstractButton;
class QPainter;
class QWidget;

namespace velmor {

// Enabled and under the pointer.
bool showsHover(const QWidget& w);
// Has the keyboard's focus (the kit's controls take it from Tab only, so a click shows no ring).
bool showsFocusRing(const QWidget& w);

void paintHover(QPainter& p, const QPainterPath& shape, const theme::InteractionStyle& style = theme::interaction);
// The veil and, when the style has one, the lifted border, over a rounded rectangle.
void paintHover(QPainter& p, const QRectF& bounds, qreal radius, const theme::InteractionStyle& style = theme::interaction);
// The ring follows `shape` shrunk by the style's inset.
void paintFocusRing(QPainter& p, const QRectF& bounds, qreal radius,
                    const theme::InteractionStyle& style = theme::interaction);
void paintFocusRingEllipse(QPainter& p, const QRectF& bounds, const theme::InteractionStyle& style = theme::interaction);
// Both, as `w` shows them now, over a rounded rectangle.
void paintInteraction(QPainter& p, const QWidget& w, const QRectF& bounds, qreal radius,
                      const theme::InteractionStyle& style = theme::interaction);

QPainterPath roundedShape(const QRectF& bounds, qreal radius);

// Enter and Return press `button` as Space does: Qt's own buttons take Space alone outside a dialog.
void pressOnEnter(QAbstractButton* button);

}  // namespace velmor
