#pragma once
// The live view of a connection: the latest ping, a graph of the recent pings, average, jitter and
// loss, and with anti-lag what each path did.

#include "controls/panel.h"
#include "controls/text_label.h"
#include "screens/home/path_rows.h"
#include "screens/home/ping_graph.h"
#include "screens/home/stat_chip.h"
#include "theme.h"

#include <QList>
#include <QString>

#include <optional>

namespace velmor {

class AppState;

struct LiveFigure {
  QString text;
  QRgb color = theme::dim;
  bool ms = false;  // followed by " ms"
};
LiveFigure liveFigure(const QList<std::optional<int>>& liveSamples);

// Average, jitter and loss of the current samples ("—" where there is nothing to say).
QList<ChipText> liveChips(const QList<std::optional<int>>& liveSamples);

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
  // Anti-lag's paths; hidden without anti-lag.
  PathRows* pathRows() const { return paths_; }

 private:
  AppState& state_;
  TextLabel* exit_;
  TextLabel* figure_;
  TextLabel* unit_;
  PingGraph* graph_;
  QList<StatChip*> chips_;
  PathRows* paths_;
};

}  // namespace velmor
