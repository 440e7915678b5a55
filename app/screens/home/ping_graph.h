#pragma once
// The graph of the recent pings on the live card: a line through the answers, dots for the misses.

#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <optional>

namespace velmor {

struct PingGraphGeometry {
  QList<qreal> gridY;           // the two horizontal grid lines
  std::optional<qreal> top;     // the scale's top value; none without samples
  QList<qreal> x;               // one per sample, oldest first
  QList<QPolygonF> lines;       // pieces of line of two points or more
  QList<QPointF> dots;          // unanswered samples
};
// What the graph of `liveSamples` (oldest first) draws on a box of `size`; `capacity` samples span
// the whole width.
PingGraphGeometry pingGraphGeometry(const QList<std::optional<int>>& liveSamples, int capacity, QSizeF size);

// What the graph says to assistive tools: the last ping, the average and the loss, in Persian.
QString pingGraphSpoken(const QList<std::optional<int>>& liveSamples);

class PingGraph : public QWidget {
  Q_OBJECT
 public:
  PingGraph(QList<std::optional<int>> liveSamples, int capacity, QWidget* parent = nullptr);
  void setSamples(QList<std::optional<int>> liveSamples);
  PingGraphGeometry geometryNow() const { return pingGraphGeometry(samples_, capacity_, size()); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QList<std::optional<int>> samples_;
  int capacity_;
};

}  // namespace velmor
