#pragma once
// The four figures a player sees for a connection: duration, average ping, jitter and loss.

#include <QList>

#include <chrono>
#include <optional>

namespace velmor {

struct SessionSummary {
  std::chrono::milliseconds duration{0};  // zero when only the current samples are described
  std::optional<int> avgPing;             // none when no sample was answered
  int jitter = 0;
  int lossPercent = 0;

  // Samples oldest first; none marks a probe that got no answer. Unanswered samples between two
  // answered ones are skipped by the jitter, not counted as zero.
  static SessionSummary from(const QList<std::optional<int>>& liveSamples, std::chrono::milliseconds duration);

  friend bool operator==(const SessionSummary&, const SessionSummary&) = default;
};

}  // namespace velmor
