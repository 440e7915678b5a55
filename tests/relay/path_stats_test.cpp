#include <gtest/gtest.h>

#include <regex>

#include "relay/path_stats.h"

namespace velmor::relay {
namespace {

constexpr PathStats::Micros kMs = 1000;
constexpr PathStats::Micros kStart = 5'000'000'000;  // any monotonic time

// Three paths; path 0 carries every answer first, path 1 each one 20 ms later, path 2 loses the
// answers whose number is a multiple of 3.
PathStats threePaths(std::uint32_t answers) {
  PathStats st(3);
  for (std::uint32_t s = 1; s <= answers; ++s) {
    const auto t = kStart + s * 5 * kMs;
    st.copy(0, s, true, t);
    if (s % 3 != 0) st.copy(2, s, false, t + 1 * kMs);
    st.copy(1, s, false, t + 20 * kMs);
  }
  return st;
}

TEST(RelayPathStats, CountsEachPathsAnswersFirstsMissesAndLead) {
  PathStats st = threePaths(300);
  // Settled once the last answer's first copy is a second old.
  const auto r = st.report(kStart + 300 * 5 * kMs + PathStats::kSettle);
  ASSERT_EQ(r.total.size(), 3u);
  struct Want {
    std::uint64_t received, first, missing;
    std::uint32_t lead;
  };
  const Want want[] = {{300, 300, 0, 0}, {300, 0, 0, 20'000}, {200, 0, 100, 1'000}};
  for (std::size_t p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    const auto& f = r.total[p];
    EXPECT_EQ(f.received, want[p].received);
    EXPECT_EQ(f.first, want[p].first);
    EXPECT_EQ(f.missing, want[p].missing);
    ASSERT_TRUE(f.leadP50Us);
    // The scale keeps 16 steps per doubling.
    EXPECT_NEAR(double(*f.leadP50Us), double(want[p].lead), want[p].lead / 16.0 + 1);
    // Everything lies in the sliding window too.
    EXPECT_EQ(r.window[p].missing, f.missing);
    EXPECT_EQ(r.window[p].received, f.received);
  }
}

TEST(RelayPathStats, AnAnswerIsSettledOnlyASecondAfterItsFirstCopy) {
  PathStats st(2);
  st.copy(0, 1, true, kStart);
  EXPECT_EQ(st.report(kStart + PathStats::kSettle - 1).total[1].missing, 0u);
  // A copy just in time counts, with its lead; one after the second is no copy.
  st.copy(1, 1, false, kStart + PathStats::kSettle - 1);
  st.copy(0, 2, true, kStart + 10 * kMs);
  st.copy(1, 2, false, kStart + 10 * kMs + PathStats::kSettle);
  const auto r = st.report(kStart + 3 * PathStats::kSettle);
  EXPECT_EQ(r.total[1].received, 1u);
  EXPECT_EQ(r.total[1].missing, 1u);
  // The same copy twice over one path, and a copy of a number never taken, count nothing.
  st.copy(0, 3, true, kStart + 4 * PathStats::kSettle);
  st.copy(0, 3, false, kStart + 4 * PathStats::kSettle + 1);
  st.copy(1, 99, false, kStart + 4 * PathStats::kSettle + 1);
  const auto again = st.report(kStart + 6 * PathStats::kSettle);
  EXPECT_EQ(again.total[0].received, 3u);
  EXPECT_EQ(again.total[1].received, 1u);
  EXPECT_EQ(again.total[1].missing, 2u);
}

TEST(RelayPathStats, TheWindowForgetsSecondsOlderThanItsSpan) {
  PathStats st = threePaths(150);  // 0.75 s of answers
  const auto last = kStart + 150 * 5 * kMs;
  st.taken(150, last);
  const auto inside = st.report(last + PathStats::kSettle);
  EXPECT_EQ(inside.window[2].missing, 50u);
  EXPECT_EQ(inside.sent.window, 150u);
  // Datagrams taken later count in their own second.
  st.taken(7, last + 5 * 1'000'000);
  st.taken(0, last + 6 * 1'000'000);
  const auto later = st.report(last + (PathStats::kWindowSeconds + 2) * 1'000'000);
  EXPECT_EQ(later.window[2].missing, 0u);
  EXPECT_EQ(later.window[0].received, 0u);
  EXPECT_FALSE(later.window[0].leadP50Us);
  EXPECT_EQ(later.sent.window, 7u);
  EXPECT_EQ(later.total[2].missing, 50u);  // the total keeps everything
  EXPECT_EQ(later.total[0].received, 150u);
  EXPECT_EQ(later.sent.total, 157u);
  EXPECT_EQ(st.report(last + (PathStats::kWindowSeconds + 6) * 1'000'000).sent.window, 0u);
}

TEST(RelayPathStats, ANewNumberingSettlesTheOldOneAndReusedSlotsAreSettledFirst) {
  PathStats st(2);
  // More answers in flight than the window spans: each slot is settled before it is reused.
  for (std::uint32_t s = 1; s <= 5000; ++s) st.copy(0, s, true, kStart + s);
  EXPECT_EQ(st.report(kStart + 5001).total[1].missing, 5000u - 2048u);
  st.settleAll(kStart + 5002);
  EXPECT_EQ(st.report(kStart + 5002).total[1].missing, 5000u);
  // The new numbering's 1 is its own answer, not a copy of the old one's.
  st.copy(1, 1, true, kStart + 6000);
  const auto r = st.report(kStart + 6000 + PathStats::kSettle);
  EXPECT_EQ(r.total[1].first, 1u);
  EXPECT_EQ(r.total[0].missing, 1u);
}

TEST(RelayPathStats, TheLineIsOneVersionedJsonObject) {
  PathStats st = threePaths(3);
  st.taken(4, kStart + 20 * kMs);
  const auto r = st.report(kStart + 20 * kMs + PathStats::kSettle);
  const std::string line = formatStatsLine(r, {"127.0.0.1:9443", ":0", "[::1]:7"}, std::chrono::milliseconds(2500));
  const std::string figures = "\\{\"received\":[0-9]+,\"first\":[0-9]+,\"missing\":[0-9]+,\"lead_p50_us\":([0-9]+|null)\\}";
  const std::string path = "\\{\"path\":\"[^\"]*\",\"window\":" + figures + ",\"total\":" + figures + "\\}";
  EXPECT_TRUE(std::regex_match(line, std::regex("\\{\"velmor_mpath_stats\":1,\"uptime_ms\":2500,\"window_s\":10,\"paths\":\\[" +
                                                path + "," + path + "," + path +
                                                "\\],\"sent\":\\{\"window\":4,\"total\":4\\}\\}\n")))
      << line;
  EXPECT_NE(line.find("{\"path\":\"127.0.0.1:9443\",\"window\":{\"received\":3,\"first\":3,\"missing\":0,"
                      "\"lead_p50_us\":0},\"total\":{\"received\":3,\"first\":3,\"missing\":0,\"lead_p50_us\":0}}"),
            std::string::npos)
      << line;
  EXPECT_NE(line.find("\"missing\":1,"), std::string::npos) << line;  // path 2 lost number 3
  EXPECT_EQ(formatStatsLine(PathStats(0).report(kStart), {}, std::chrono::milliseconds(0)),
            "{\"velmor_mpath_stats\":1,\"uptime_ms\":0,\"window_s\":10,\"paths\":[],"
            "\"sent\":{\"window\":0,\"total\":0}}\n");
}

}  // namespace
}  // namespace velmor::relay
