#pragma once
// A soft shadow under a widget's rounded shape, painted outside the widget's own rectangle (as a
// shadow lies under the element without taking room in the layout), and the widget's opacity.

#include <QColor>
#include <QGraphicsEffect>

namespace velmor {

class ShadowEffect : public QGraphicsEffect {
  Q_OBJECT
 public:
  struct Spec {
    qreal radius = 0;  // corner radius of the shape
    QColor color;
    qreal blur = 0;
    qreal offsetY = 0;
  };
  explicit ShadowEffect(Spec spec, QObject* parent = nullptr);

  const Spec& spec() const { return spec_; }
  void setSpec(Spec spec);
  // Opacity of the shadow and the widget together, 0 to 1.
  qreal opacity() const { return opacity_; }
  void setOpacity(qreal opacity);

  QRectF boundingRectFor(const QRectF& rect) const override;

 protected:
  void draw(QPainter* painter) override;

 private:
  Spec spec_;
  qreal opacity_ = 1.0;
};

}  // namespace velmor
