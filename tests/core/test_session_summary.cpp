/*
 * Checks the figures SessionSummary::from derives from ping samples, where an empty optional is an
 * unanswered ping, through a table of cases and then at the int limit.
 */
#include "core/session_summary.h"

#include <gtest/gtest.h>

#include <vector>

using velmor::SessionSummary;
using namespace std::chrono_literals;

TEST(SessionSummary, Figures) {
  constexpr std::optional<int> none;
  struct Case {
    const char* what;
    QList<std::optional<int>> samples;
    std::optional<int> avgPing;
    int jitter;
    int lossPercent;
  };
  // In the first row 40, 50 and 44 average 44.67, so 45; the steps 10 and 6, taken across the gap,
  // average 8; one unanswered of four is 25 percent.
  const std::vector<Case> cases = {
      {"the worked example", {40, none, 50, 44}, 45, 8, 25},
      {"no samples", {}, none, 0, 0},
      {"all unanswered", {none, none, none}, none, 0, 100},
      {"one answered", {70, none}, 70, 0, 50},
      {"a mean half-way rounds up", {44, 45}, 45, 1, 0},
      {"jitter half-way rounds up", {10, 11, 11}, 11, 1, 0},
      {"loss rounds to the nearest", {1, 1, none}, 1, 0, 33},
      {"loss of two in three", {1, none, none}, 1, 0, 67},
      {"gaps are skipped, not zero", {100, none, none, 100}, 100, 0, 50},
  };
  for (const auto& c : cases) {
    SessionSummary s = SessionSummary::from(c.samples, 90s);
    EXPECT_EQ(s.avgPing, c.avgPing) << c.what;
    EXPECT_EQ(s.jitter, c.jitter) << c.what;
    EXPECT_EQ(s.lossPercent, c.lossPercent) << c.what;
    EXPECT_EQ(s.duration, 90s) << c.what;
  }
}

TEST(SessionSummary, ExtremeSamplesDoNotOverflow) {
  constexpr int big = std::numeric_limits<int>::max();
  // The samples and the two steps between them each sum to 2 * big, which an int cannot hold.
  SessionSummary s = SessionSummary::from({big, 0, big}, 0ms);
  EXPECT_EQ(s.avgPing, 1431655765);  // (2 * big) / 3 rounded
  EXPECT_EQ(s.jitter, big);
}
