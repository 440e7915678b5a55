#pragma once
// A widget's soft shadow drawn on a far ancestor, beneath everything on it, so that no widget in
// between clips the shadow to its own bounds (a widget draws nothing outside its parent).

#include "controls/shadow_effect.h"

#include <QPointer>
#include <QWidget>

namespace velmor {

class DetachedShadow : public QWidget {
  Q_OBJECT
 public:
  // Under `target`, on `layer`, one of the target's ancestors.
  DetachedShadow(QWidget* target, QWidget* layer, ShadowEffect::Look look);
  void setOpacity(qreal opacity);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void follow();
  qreal margin() const;

  QPointer<QWidget> target_;
  ShadowEffect::Look look_;
  qreal opacity_ = 1.0;
};

}  // namespace velmor
