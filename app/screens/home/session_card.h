#pragma once
// The summary card of the session that just ended: duration, average, jitter and loss, and with
// anti-lag the answers it saved and the share that came first over another path than the best.

#include "controls/panel.h"
#include "core/session_summary.h"
#include "screens/home/stat_chip.h"

#include <QList>

#include <functional>

namespace velmor {

class IconButton;

// Duration, average, jitter and loss of a finished session; with anti-lag, the saved answers and
// the share first over another path.
QList<ChipText> sessionChips(const SessionSummary& summary);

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
