#include "core/relay_stall.h"

namespace velmor {

void RelayStall::line(const RelayStatsLine& line, Clock::time_point at) {
  lastLineAt_ = at;
  quint64 answers = 0;
  for (const RelayPathFigures& p : line.paths) answers += p.total.first;
  // Sending and an answer in the same line: the answer may be to what was sent, so the wait for
  // one starts with the next line that shows sending alone.
  const bool answered = answers != answers_;
  if (answered) {
    answers_ = answers;
    answersSince_ = at;
    unansweredSince_.reset();
  }
  knowsSent_ = line.sent.has_value();
  if (!knowsSent_ || line.sent->total == sent_) return;
  sent_ = line.sent->total;
  sentAt_ = at;
  if (!answered && !unansweredSince_) unansweredSince_ = at;
}

bool RelayStall::stalled(Clock::time_point now, Clock::duration after) const {
  if (now - lastLineAt_ > after) return true;
  if (!knowsSent_) return now - answersSince_ > after;
  return unansweredSince_ && now - *unansweredSince_ > after && now - sentAt_ <= after;
}

}  // namespace velmor
