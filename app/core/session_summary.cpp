/*
 * Turns ping samples into rounded session figures through running sums, so a summary needs no
 * stored samples; from() uses the same sums for a list.
 */
#include "core/session_summary.h"

#include <cmath>
#include <cstdlib>

namespace velmor {

SessionSummary SessionSummary::from(const QList<std::optional<int>>& liveSamples, std::chrono::milliseconds duration) {
  SessionTotals totals;
  for (const auto& sample : liveSamples) totals.add(sample);
  return totals.summary(duration);
}

void SessionTotals::add(std::optional<int> sample) {
  ++samples_;
  if (!sample) return;
  ++answered_;
  sum_ += *sample;
  if (previous_) steps_ += std::llabs(static_cast<long long>(*sample) - *previous_);
  // Kept across unanswered samples: 40, none, 50 gives one step of 10, hence average 45, jitter 10
  // and loss 33 percent.
  previous_ = sample;
}

SessionSummary SessionTotals::summary(std::chrono::milliseconds duration) const {
  SessionSummary s;
  s.duration = duration;
  if (answered_ > 0) s.avgPing = static_cast<int>(std::llround(static_cast<double>(sum_) / answered_));
  if (answered_ > 1) s.jitter = static_cast<int>(std::llround(static_cast<double>(steps_) / (answered_ - 1)));
  if (samples_ > 0) {
    s.lossPercent = static_cast<int>(std::llround(static_cast<double>(samples_ - answered_) * 100 / samples_));
  }
  return s;
}

}  // namespace velmor
