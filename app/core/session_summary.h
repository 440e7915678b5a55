#pragma once
// The four figures a player sees for a connection: duration, average ping, jitter and loss.

#include "core/exit_paths.h"

#include <QList>

#include <chrono>
#include <optional>

namespace velmor {

struct SessionSummary {
  std::chrono::milliseconds duration{0};  // zero when only the current samples are described
  std::optional<int> avgPing;             // none when no sample was answered
  int jitter = 0;
  int lossPercent = 0;
  // What anti-lag saved over the session; none when it was off.
  std::optional<AntiLagTotals> antiLag;

  // Samples oldest first; none marks a probe that got no answer. Unanswered samples between two
  // answered ones are skipped by the jitter, not counted as zero.
  static SessionSummary from(const QList<std::optional<int>>& liveSamples, std::chrono::milliseconds duration);

  friend bool operator==(const SessionSummary&, const SessionSummary&) = default;
};

// Running sums of every sample of a session, however long: the summary of a whole session, while
// the samples list keeps only its latest window.
class SessionTotals {
 public:
  void add(std::optional<int> sample);
  long long samples() const { return samples_; }
  SessionSummary summary(std::chrono::milliseconds duration) const;

 private:
  long long samples_ = 0;
  long long answered_ = 0;
  long long sum_ = 0;
  long long steps_ = 0;
  std::optional<int> previous_;
};

}  // namespace velmor
