#pragma once
// The primary button: the brand gradient, a label or a busy indicator, a soft shadow.

#include "theme.h"

#include <QAbstractButton>
#include <QColor>
#include <QSize>
#include <QString>
#include <QVariantAnimation>

#include <functional>

namespace velmor {

class DetachedShadow;
class ShadowEffect;

struct GradientButtonLook {
  bool enabled = false;     // taps call the action
  qreal opacity = 1;        // target opacity (animated towards)
  bool spinner = false;     // the busy indicator instead of the label
  QString label;
  theme::TextStyle labelStyle;
  QColor spinnerColor;
  qreal radius = 0;
};
GradientButtonLook gradientButtonLook(const QString& label, bool hasAction, bool busy);

class GradientButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit GradientButton(const QString& label, QWidget* parent = nullptr);
  void setOnPressed(std::function<void()> onPressed);
  void setBusy(bool busy);
  bool busy() const { return busy_; }
  GradientButtonLook look() const { return gradientButtonLook(text(), bool(onPressed_), busy_); }
  // The opacity drawn now; it moves to look().opacity over 150 ms.
  qreal currentOpacity() const { return opacity_; }
  QVariantAnimation& opacityAnimation() { return opacityAnimation_; }
  // The busy indicator's turn (pictures stop it at a fixed angle).
  QVariantAnimation& spinAnimation() { return spin_; }
  QSize sizeHint() const override;
  // Draws the shadow on `layer`, an ancestor, instead of within the parents in between, whose
  // bounds would cut it.
  void castShadowOn(QWidget* layer);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void sync();
  std::function<void()> onPressed_;
  bool busy_ = false;
  qreal opacity_ = theme::button::disabledOpacity;
  QVariantAnimation opacityAnimation_;
  QVariantAnimation spin_;
  ShadowEffect* shadow_ = nullptr;
  DetachedShadow* detachedShadow_ = nullptr;
};

}  // namespace velmor
