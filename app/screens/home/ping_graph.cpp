/*
 * Maps the samples to points in a box with a pure function and paints the result, and separately
 * sums the same samples up as a spoken sentence. The widget keeps just the samples and the
 * capacity, so the geometry is worked out anew at each paint and follows the current size. Misses
 * split the line into pieces and become dots near the bottom.
 */
#include "screens/home/ping_graph.h"

#include "controls/accessible.h"
#include "controls/fa.h"
#include "core/session_summary.h"
#include "theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace velmor {

namespace {

const QString kName = QStringLiteral("نمودار پینگ زنده");
const QString kNoSamples = QStringLiteral("هنوز پینگی ثبت نشده");
const QString kLast = QStringLiteral("آخرین پینگ ");
const QString kNoAnswer = QStringLiteral("بدون جواب");
const QString kAverage = QStringLiteral("میانگین ");
const QString kLoss = QStringLiteral("افت ");
const QString kMs = QStringLiteral(" میلی\u200cثانیه");
const QString kPercent = QStringLiteral(" درصد");
const QString kSeparator = QStringLiteral("، ");

}  // namespace

QString pingGraphSpoken(const QList<std::optional<int>>& liveSamples) {
  if (liveSamples.isEmpty()) return kNoSamples;
  // The duration is zero because only the average and the loss are read from this summary.
  const SessionSummary s = SessionSummary::from(liveSamples, std::chrono::milliseconds(0));
  const std::optional<int>& last = liveSamples.last();
  QStringList parts{kLast + (last ? faNumber(*last) + kMs : kNoAnswer)};
  if (s.avgPing) parts.append(kAverage + faNumber(*s.avgPing) + kMs);
  parts.append(kLoss + faNumber(s.lossPercent) + kPercent);
  return parts.join(kSeparator);
}

PingGraphGeometry pingGraphGeometry(const QList<std::optional<int>>& liveSamples, int capacity, QSizeF size) {
  using namespace theme::live;
  const qreal w = size.width(), h = size.height();
  PingGraphGeometry g;
  g.gridY = {h / 3, 2 * h / 3};
  // Without samples the grid lines are still returned, and top stays unset.
  if (liveSamples.isEmpty()) return g;

  std::optional<int> largest;
  for (const auto& s : liveSamples) {
    if (s && (!largest || *s > *largest)) largest = s;
  }
  // The scale follows the largest answer within fixed limits; when all samples are misses there is
  // no largest, so a fixed top is used.
  const qreal top = largest ? std::clamp(topFactor * *largest, minTop, maxTop) : emptyTop;
  g.top = top;

  const qsizetype n = liveSamples.size();
  // Capacity 5 on a width of 100 gives a step of 25; a capacity of 1 would divide by zero.
  const qreal step = capacity > 1 ? w / (capacity - 1) : 0;
  QPolygonF piece;
  auto endPiece = [&] {
    if (piece.size() >= 2) g.lines.append(piece);
    piece.clear();
  };
  for (qsizetype i = 0; i < n; ++i) {
    // The newest sample sits on the right edge: three samples at a step of 25 land at 50, 75 and
    // 100, leaving the left part empty.
    const qreal x = w - step * qreal(n - 1 - i);
    g.x.append(x);
    const std::optional<int>& s = liveSamples[i];
    if (!s) {
      g.dots.append(QPointF(x, h - dotLift));
      endPiece();
      continue;
    }
    // y grows downwards, so a ping of 50 under a top of 100 in a height of 60 is drawn at 30.
    piece.append(QPointF(x, h - *s / top * h));
  }
  // Closes the run that reaches the newest sample, as no miss follows to do it.
  endPiece();
  return g;
}

PingGraph::PingGraph(QList<std::optional<int>> liveSamples, int capacity, QWidget* parent)
    : QWidget(parent), samples_(std::move(liveSamples)), capacity_(capacity) {
  setFixedHeight(theme::live::graphHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  speakAs(this, QAccessible::Chart);
  setAccessibleName(kName);
  setSpokenValue(this, pingGraphSpoken(samples_));
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PingGraph::setSamples(QList<std::optional<int>> liveSamples) {
  samples_ = std::move(liveSamples);
  setSpokenValue(this, pingGraphSpoken(samples_));
  // Repainted on every rebuild.
  update();
}

void PingGraph::paintEvent(QPaintEvent*) {
  const PingGraphGeometry g = geometryNow();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(theme::color(theme::hairline), 1));
  for (qreal y : g.gridY) p.drawLine(QPointF(0, y), QPointF(width(), y));
  p.setPen(Qt::NoPen);
  p.setBrush(theme::color(theme::bad));
  for (const QPointF& d : g.dots) p.drawEllipse(d, theme::live::dotRadius, theme::live::dotRadius);
  if (g.lines.isEmpty()) return;
  QPainterPath path;
  // Each polygon becomes its own subpath, so no line is drawn across a miss.
  for (const QPolygonF& piece : g.lines) path.addPolygon(piece);
  QPen pen(QBrush(theme::brandGradient(QRectF(rect()))), theme::live::lineWidth);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  // The brush still holds the dot colour, and drawPath would fill the pieces with it.
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

}  // namespace velmor
