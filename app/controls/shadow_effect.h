#pragma once
// A soft shadow under a widget's rounded shape, painted outside the widget's own rectangle (as a
// shadow lies under the element without taking room in the layout), and the widget's opacity.

#include <QColor>
#include <QGraphicsEffect>

namespace velmor {

class ShadowEffect : public QGraphicsEffect {
  Q_OBJECT
 public:
  // What the shadow looks like.
  struct Look {
    qreal radius = 0;  // corner radius of the shape
    QColor color;
    qreal blur = 0;
    qreal offsetY = 0;
  };
  explicit ShadowEffect(Look look, QObject* parent = nullptr);

  // Opacity of the shadow and the widget together, 0 to 1.
  qreal opacity() const { return opacity_; }
  void setOpacity(qreal opacity);
  void setLook(Look look);

  QRectF boundingRectFor(const QRectF& rect) const override;

 protected:
  void draw(QPainter* painter) override;

 private:
  Look look_;
  qreal opacity_ = 1.0;
};

}  // namespace velmor
