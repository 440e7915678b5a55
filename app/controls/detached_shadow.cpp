/*
 * Keeps a mouse-transparent widget on a layer aligned with a target deeper in the tree, and paints
 * the target's shadow in it. Filtered events lead to follow(), which sets geometry, visibility and
 * stacking; painting takes the same margin() off again to find the target's rectangle.
 */
#include "controls/detached_shadow.h"

#include "controls/accessible.h"
#include "controls/paint.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace velmor {

DetachedShadow::DetachedShadow(QWidget* target, QWidget* layer, ShadowEffect::Look look)
    : QWidget(layer), target_(target), look_(look) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Decoration: nothing for assistive tools or the keyboard.
  setFocusPolicy(Qt::NoFocus);
  hideFromAssistiveTools(this);
  // Moving or hiding a widget in between changes where the target shows without moving the target
  // in its own parent, so the whole chain below the layer is watched.
  for (QWidget* w = target; w && w != layer; w = w->parentWidget()) w->installEventFilter(this);
  follow();
}

void DetachedShadow::setOpacity(qreal opacity) {
  opacity_ = opacity;
  update();
}

// Three sigmas of blur plus the vertical shift: 10.2 and an offset of -4 give 11 + 4 = 15.
qreal DetachedShadow::margin() const { return std::ceil(3 * blurSigma(look_.blur)) + std::abs(look_.offsetY); }

bool DetachedShadow::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide: follow(); break;
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

void DetachedShadow::follow() {
  if (!target_) return;
  const qreal m = margin();
  const QRect under(target_->mapTo(parentWidget(), QPoint(0, 0)), target_->size());
  setGeometry(under.adjusted(-int(m), -int(m), int(m), int(m)));
  setVisible(target_->isVisibleTo(parentWidget()));
  lower();
}

void DetachedShadow::paintEvent(QPaintEvent*) {
  if (!target_) return;
  QPainter p(this);
  p.setOpacity(opacity_);
  const qreal m = margin();
  drawRoundedShadow(p, QRectF(rect()).adjusted(m, m, -m, -m), look_.radius, look_.color, look_.blur, look_.offsetY);
}

}  // namespace velmor
