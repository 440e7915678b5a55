#pragma once
// Whether a relay client still carries the game, judged from its lines of figures. It has stalled
// when its lines stop, or when the engine kept sending through it and no path brought an answer;
// a client whose engine sends nothing is at rest. A line that does not say what the engine sent
// (an older relay) is judged by the answers alone: none for a while is a stall.

#include "core/relay_stats_line.h"

#include <chrono>
#include <optional>

namespace velmor {

class RelayStall {
 public:
  using Clock = std::chrono::steady_clock;

  // Watching begins at `start`: the lines and the answers are counted from then.
  explicit RelayStall(Clock::time_point start) : lastLineAt_(start), answersSince_(start) {}

  void line(const RelayStatsLine& line, Clock::time_point at);
  bool stalled(Clock::time_point now, Clock::duration after) const;

 private:
  Clock::time_point lastLineAt_;
  quint64 answers_ = 0;  // over all paths, in the latest line
  Clock::time_point answersSince_;
  bool knowsSent_ = false;  // the latest line said what the engine sent
  quint64 sent_ = 0;
  Clock::time_point sentAt_;  // the latest line that showed the engine sending
  // The first line since the latest answer that showed the engine sending.
  std::optional<Clock::time_point> unansweredSince_;
};

}  // namespace velmor
