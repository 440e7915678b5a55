#include "core/session_summary.h"

#include <cmath>
#include <cstdlib>

namespace velmor {

SessionSummary SessionSummary::from(const QList<std::optional<int>>& liveSamples, std::chrono::milliseconds duration) {
  SessionSummary s;
  s.duration = duration;

  // Sums in 64 bits: sixty samples of any int cannot overflow them.
  long long sum = 0;
  long long steps = 0;
  qsizetype answered = 0;
  std::optional<int> previous;
  for (const auto& sample : liveSamples) {
    if (!sample) continue;
    ++answered;
    sum += *sample;
    if (previous) steps += std::llabs(static_cast<long long>(*sample) - *previous);
    previous = sample;
  }
  if (answered > 0) s.avgPing = static_cast<int>(std::llround(static_cast<double>(sum) / answered));
  if (answered > 1) s.jitter = static_cast<int>(std::llround(static_cast<double>(steps) / (answered - 1)));
  if (!liveSamples.isEmpty()) {
    auto lost = liveSamples.size() - answered;
    s.lossPercent = static_cast<int>(std::llround(static_cast<double>(lost) * 100 / liveSamples.size()));
  }
  return s;
}

}  // namespace velmor
