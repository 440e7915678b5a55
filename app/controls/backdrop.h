#pragma once
// The page background: a dark vertical gradient with three coloured glows, under a child that
// fills the whole area.

#include <QColor>
#include <QList>
#include <QRectF>
#include <QWidget>

namespace velmor {

// `_Glow`: a circle of `diameter` fading from `color` at `opacity` to nothing at its rim.
struct _Glow {
  QColor color;
  qreal diameter = 0;
  qreal opacity = 0;
  QRectF box;  // where it stands in the backdrop
};

// The three glows of a backdrop of `size`, placed against its physical edges.
QList<_Glow> backdropGlows(const QSizeF& size);

class Backdrop : public QWidget {
  Q_OBJECT
 public:
  explicit Backdrop(QWidget* parent = nullptr);
  // The content, filling the whole area; the backdrop takes ownership.
  void setChild(QWidget* child);
  QWidget* child() const { return child_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QWidget* child_ = nullptr;
};

}  // namespace velmor
