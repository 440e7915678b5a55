#pragma once
// The page background: a dark vertical gradient with three coloured glows, under a child that
// fills the whole area.

#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace velmor {

// `Glow`: a circle of `diameter` fading from `color` at `opacity` to nothing at its rim.
struct Glow {
  QColor color;
  qreal diameter = 0;
  qreal opacity = 0;
  QRectF box;  // where it stands in the backdrop
};

// The three glows of a backdrop of `size`, placed against its physical edges.
QList<Glow> backdropGlows(const QSizeF& size);

class Backdrop : public QWidget {
  Q_OBJECT
 public:
  explicit Backdrop(QWidget* parent = nullptr);
  // The content, filling the whole area; the backdrop takes ownership.
  void setChild(QWidget* child);
  QWidget* child() const { return child_; }
  // Draws the backdrop's `part` (in its own coordinates) at the painter's origin: for a widget
  // above it that paints opaquely what lies under it.
  void paintPart(QPainter& painter, const QRect& part);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  const QImage& image();
  QWidget* child_ = nullptr;
  // The gradient and glows as one image of the current size: the widgets above repaint small
  // parts of it many times a second (the connect button's ring), and one image copy is far
  // cheaper than four gradient fills.
  QImage image_;
};

}  // namespace velmor
