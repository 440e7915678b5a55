#pragma once
// The live view of a connection (latest ping, a graph of the recent pings, average, jitter and
// loss) and the summary card of the session that just ended.

#include "controls/panel.h"
#include "controls/text_label.h"
#include "core/session_summary.h"

#include <QList>
#include <QPolygonF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace velmor {

class AppState;
class IconButton;

// ---- PingGraph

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

// ---- StatChip: "label: value"

class StatChip : public QWidget {
  Q_OBJECT
 public:
  StatChip(QString label, QString value, QWidget* parent = nullptr);
  void setValue(const QString& value);
  const QString& label() const { return label_; }
  const QString& value() const { return value_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString label_;
  QString value_;
};

// ---- texts of the two cards

struct LiveFigure {
  QString text;
  QRgb color = theme::dim;
  bool ms = false;  // followed by " ms"
};
LiveFigure liveFigure(const QList<std::optional<int>>& liveSamples);

struct ChipText {
  QString label;
  QString value;
  friend bool operator==(const ChipText&, const ChipText&) = default;
};
// Average, jitter and loss of the current samples ("—" where there is nothing to say).
QList<ChipText> liveChips(const QList<std::optional<int>>& liveSamples);
// Duration, average, jitter and loss of a finished session.
QList<ChipText> sessionChips(const SessionSummary& summary);

// ---- LiveCard

class LiveCard : public Panel {
  Q_OBJECT
 public:
  explicit LiveCard(AppState& state, QWidget* parent = nullptr);
  void sync();
  PingGraph* graph() const { return graph_; }
  QList<StatChip*> chips() const { return chips_; }
  TextLabel* exitLabel() const { return exit_; }
  TextLabel* figure() const { return figure_; }
  TextLabel* figureUnit() const { return unit_; }

 private:
  AppState& state_;
  TextLabel* exit_;
  TextLabel* figure_;
  TextLabel* unit_;
  PingGraph* graph_;
  QList<StatChip*> chips_;
};

// ---- SessionCard

class SessionCard : public Panel {
  Q_OBJECT
 public:
  SessionCard(SessionSummary summary, std::function<void()> onDismiss, QWidget* parent = nullptr);
  void setSummary(const SessionSummary& summary);
  QList<StatChip*> chips() const { return chips_; }
  IconButton* closeButton() const { return close_; }

 private:
  std::function<void()> onDismiss_;
  IconButton* close_;
  QList<StatChip*> chips_;
};

}  // namespace velmor
