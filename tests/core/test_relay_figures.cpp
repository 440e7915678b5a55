// The relay client's lines of path figures as the app reads them, and what they add up to.
#include "core/exit_paths.h"
#include "core/relay_stall.h"
#include "core/relay_stats_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmor {
namespace {

// The null lead in the total stands beside a numeric one in the window, so a single path exercises
// both forms of the field.
const std::string kPath = R"({"path":"127.0.0.1:9443","window":{"received":9,"first":5,"missing":1,"lead_p50_us":1200},)"
                          R"("total":{"received":90,"first":50,"missing":4,"lead_p50_us":null}})";

// Builds a line by pasting raw JSON, so the commas are the caller's concern: `head` must not end
// in one, while a non-empty `tail` must begin with one because it follows the closing bracket of
// the path list.
std::string line(const std::string& head, const std::string& paths, const std::string& tail = "") {
  return "{" + head + R"(,"paths":[)" + paths + "]" + tail + "}";
}
const std::string kSent = R"(,"sent":{"window":64,"total":1280})";
const std::string kHead = R"("velmor_mpath_stats":1,"uptime_ms":20000,"window_s":10)";

// Each case changes one thing about a readable line, so a wrong verdict points at a single rule:
// unknown keys are accepted, while a missing total, a negative count, a wrong type or another
// version refuses the whole line.
TEST(RelayStatsLine, ReadsALineAndRefusesWhatIsNotOne) {
  struct Case {
    const char* what;
    std::string text;
    bool read;
  };
  const std::vector<Case> cases = {
      {"the documented line", line(kHead, kPath + "," + kPath), true},
      {"no paths", line(kHead, ""), true},
      {"unknown keys anywhere", line(kHead + R"(,"later":{"x":[1]})",
                                     R"({"path":"a","extra":1,"window":{"received":0,"first":0,"missing":0,"lead_p50_us":null,"p99":3},)"
                                     R"("total":{"received":0,"first":0,"missing":0,"lead_p50_us":null}})"),
       true},
      {"with what the engine sent", line(kHead, kPath, kSent), true},
      {"what was sent, with a key of its own", line(kHead, kPath, R"(,"sent":{"window":0,"total":0,"bytes":9})"), true},
      {"sent as a number", line(kHead, kPath, R"(,"sent":12)"), false},
      {"sent without its total", line(kHead, kPath, R"(,"sent":{"window":1})"), false},
      {"a negative sent", line(kHead, kPath, R"(,"sent":{"window":1,"total":-1})"), false},
      {"another version", line(R"("velmor_mpath_stats":2,"uptime_ms":1,"window_s":10)", kPath), false},
      {"no version", line(R"("uptime_ms":1,"window_s":10)", kPath), false},
      {"the version as text", line(R"("velmor_mpath_stats":"1","uptime_ms":1,"window_s":10)", kPath), false},
      {"a path without its total", line(kHead, R"({"path":"a","window":{"received":0,"first":0,"missing":0,"lead_p50_us":0}})"), false},
      {"a negative count", line(kHead, R"({"path":"a","window":{"received":-1,"first":0,"missing":0,"lead_p50_us":0},)"
                                       R"("total":{"received":0,"first":0,"missing":0,"lead_p50_us":0}})"),
       false},
      {"a cut line", line(kHead, kPath).substr(0, 60), false},
      {"the ready line", "velmor-mpath client on 127.0.0.1:40000 paths [127.0.0.1:9443]", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parseRelayStatsLine(QByteArray::fromStdString(c.text)).has_value(), c.read) << c.what;

  const auto read = parseRelayStatsLine(QByteArray::fromStdString(line(kHead, kPath)));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->uptimeMs, 20000);
  EXPECT_EQ(read->windowSeconds, 10);
  ASSERT_EQ(read->paths.size(), 1);
  // The null lead must come back as no value and not as 0, which would claim that the path was
  // ahead by nothing.
  EXPECT_EQ(read->paths[0], (RelayPathFigures{"127.0.0.1:9443", {9, 5, 1, 1200u}, {90, 50, 4, std::nullopt}}));
  EXPECT_EQ(read->sent, std::nullopt);  // an older relay's line
  const auto withSent = parseRelayStatsLine(QByteArray::fromStdString(line(kHead, kPath, kSent)));
  ASSERT_TRUE(withSent);
  EXPECT_EQ(withSent->sent, (RelaySent{64, 1280}));
  // Reading the sent figures must leave the path figures as they were.
  EXPECT_EQ(withSent->paths, read->paths);
}

// A run of lines, one a second from `from` to `to`: the answers and (when the relay says) the
// datagrams sent grow by their steps each line.
struct Lines {
  // Both ends are included, and each number is also the second, counted from the start of the
  // watch, at which that line arrives.
  int from, to;
  // `answers` is the count on the first line of the run. {1, 3, 10, 10} gives 10, 20, 30 at
  // seconds 1, 2, 3, so a run that follows must start at 30 to keep the count cumulative.
  quint64 answers, answersStep;
  std::optional<quint64> sent = std::nullopt;
  quint64 sentStep = 0;
};

// Feeds a fresh watch with lines at invented times and then asks it once. No real time passes,
// since every instant is handed in as an argument.
TEST(RelayStall, StalledWhenTheLinesStopOrTheEngineSendsWithoutAnswers) {
  using namespace std::chrono_literals;
  using Clock = RelayStall::Clock;
  constexpr auto kAfter = 5s;
  struct Case {
    const char* what;
    std::vector<Lines> runs;
    // May lie before the last line of the runs. In "no new answer within the limit" the only new
    // answers come at second 1, so 5.5 s is 4.5 s after them and under the 5 s limit, although
    // lines up to second 9 have been fed.
    std::chrono::milliseconds at;  // since the watch began
    bool stalled;
  };
  // Both counters matter together. When answers stop at second 3 and sending goes on, 10.5 s is
  // 7.5 s without an answer: stalled. After a long rest the wait counts from when sending resumes,
  // so sending from second 11 is a stall at 17.5 s, not at once. When sending ends at second 3
  // with nothing answered, 7.5 s is still a stall because the last sending is 4.5 s old, while by
  // 12.5 s it is 9.5 s old and the game counts as at rest.
  const std::vector<Case> cases = {
      {"no line yet, within the limit", {}, 4500ms, false},
      {"no line for longer than the limit", {}, 5500ms, true},
      {"lines stop while the game plays", {{1, 3, 10, 10, 10, 10}}, 8500ms, true},
      {"lines stop at rest", {{1, 3, 0, 0, 0, 0}}, 8500ms, true},
      // An older relay's lines say nothing of what was sent: the answers alone decide.
      {"older relay, answers flowing", {{1, 9, 10, 10}}, 9500ms, false},
      {"older relay, no new answer for longer than the limit", {{1, 9, 10, 0}}, 9500ms, true},
      {"older relay, no new answer within the limit", {{1, 9, 10, 0}}, 5500ms, false},
      {"playing, answers flowing", {{1, 9, 10, 10, 10, 10}}, 9500ms, false},
      {"at rest from the start", {{1, 9, 0, 0, 0, 0}}, 9500ms, false},
      {"at rest after playing", {{1, 3, 10, 10, 10, 10}, {4, 12, 30, 0, 30, 0}}, 12500ms, false},
      {"sending without any answer for longer than the limit", {{1, 9, 0, 0, 10, 10}}, 9500ms, true},
      {"sending without any answer, within the limit", {{1, 5, 0, 0, 10, 10}}, 5500ms, false},
      {"answers stop while the game sends", {{1, 3, 10, 10, 10, 10}, {4, 10, 30, 0, 40, 10}}, 10500ms, true},
      {"sending resumes and its answer comes a line later", {{1, 10, 0, 0, 0, 0}, {11, 11, 0, 0, 5, 0}, {12, 12, 3, 0, 5, 0}},
       12500ms, false},
      {"sending resumes into a dead tunnel", {{1, 10, 0, 0, 0, 0}, {11, 17, 0, 0, 5, 5}}, 17500ms, true},
      {"the game stops after a stall: at rest again", {{1, 3, 0, 0, 10, 10}, {4, 12, 0, 0, 30, 0}}, 12500ms, false},
      {"the game stops after a stall, within the limit", {{1, 3, 0, 0, 10, 10}, {4, 7, 0, 0, 30, 0}}, 7500ms, true},
  };
  const Clock::time_point start{std::chrono::hours(1)};
  for (const auto& c : cases) {
    RelayStall stall(start);
    for (const Lines& run : c.runs) {
      for (int i = run.from; i <= run.to; ++i) {
        const auto k = quint64(i - run.from);
        // The answers go in as the path's total of firsts, with its received count and its whole
        // window left at zero, so the watch has to take its answers from that total.
        RelayStatsLine l{qint64(i) * 1000, 10, {{"p", {}, {0, run.answers + k * run.answersStep, 0, std::nullopt}}}, std::nullopt};
        // Here too only the total moves and the window stays 0. A run without `sent` leaves the
        // field empty, which is different from a sent total of 0.
        if (run.sent) l.sent = RelaySent{0, *run.sent + k * run.sentStep};
        stall.line(l, start + std::chrono::seconds(i));
      }
    }
    EXPECT_EQ(stall.stalled(start + c.at, kAfter), c.stalled) << c.what;
  }
}

TEST(RelayStatsLine, LinesArriveInPiecesOfAnySize) {
  // One line ends in a bare line feed and the other in carriage return and line feed; both have to
  // parse after splitting.
  const QByteArray stream = QByteArray::fromStdString(line(kHead, kPath) + "\n" + line(kHead, "") + "\r\n");
  for (qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(64), stream.size()}) {
    LineSplitter splitter;
    QList<QByteArray> lines;
    // `mid` clips at the end of the stream, so the last piece may be shorter than the others.
    for (qsizetype at = 0; at < stream.size(); at += piece) lines += splitter.feed(stream.mid(at, piece));
    ASSERT_EQ(lines.size(), 2) << piece;
    EXPECT_TRUE(parseRelayStatsLine(lines[0])) << piece;
    EXPECT_TRUE(parseRelayStatsLine(lines[1])) << piece;
  }
  // What has not ended waits; a runaway without line ends is dropped, and reading goes on.
  LineSplitter splitter;
  EXPECT_TRUE(splitter.feed("{\"velmor").isEmpty());
  EXPECT_TRUE(splitter.feed(QByteArray(70 * 1024, 'x')).isEmpty());
  // The end of the runaway still comes out as a line of its own, which the parser refuses. The
  // line after it must be whole again, hence two lines with only the second readable.
  const auto after = splitter.feed(QByteArray("tail\n") + QByteArray::fromStdString(line(kHead, "")) + "\n");
  ASSERT_EQ(after.size(), 2);
  EXPECT_FALSE(parseRelayStatsLine(after[0]));
  EXPECT_TRUE(parseRelayStatsLine(after[1]));
}

// Every path gets the same name, so the tests below tell paths apart by index alone.
RelayPathFigures path(RelayFigures window, RelayFigures total) { return {"p", window, total}; }

TEST(ExitPaths, SavedIsWhatTheBestSinglePathMissed) {
  struct Case {
    const char* what;
    QList<RelayPathFigures> paths;
    std::optional<qsizetype> best;
    quint64 saved, answers, firstElsewhere;
  };
  // In "both lossy" the second path misses 3 against 10, so it is the best and 3 answers are
  // saved. The 60 that came first on the other path are the firsts elsewhere, and the answers are
  // 97 received plus 3 missing, 100. With equal misses of 5, the path with 70 firsts beats the one
  // with 30.
  const std::vector<Case> cases = {
      {"no paths", {}, std::nullopt, 0, 0, 0},
      {"one path misses nothing", {path({}, {100, 100, 0, 0})}, 0, 0, 100, 0},
      // A clean path beside a lossy one: anti-lag saved nothing a single path would have lost.
      {"clean and lossy", {path({}, {60, 30, 40, 5}), path({}, {100, 70, 0, 0})}, 1, 0, 100, 30},
      {"both lossy: the fewer misses", {path({}, {90, 60, 10, 0}), path({}, {97, 40, 3, 0})}, 1, 3, 100, 60},
      {"equal misses: the more firsts", {path({}, {95, 30, 5, 0}), path({}, {95, 70, 5, 0})}, 1, 5, 100, 30},
      {"a dead path", {path({}, {0, 0, 100, 0}), path({}, {100, 100, 0, 0}), path({}, {98, 0, 2, 0})}, 1, 0, 100, 0},
  };
  for (const auto& c : cases) {
    const ExitPaths e{"exit", c.paths, false};
    EXPECT_EQ(e.bestPath(), c.best) << c.what;
    EXPECT_EQ(e.saved(), c.saved) << c.what;
    EXPECT_EQ(e.answers(), c.answers) << c.what;
    EXPECT_EQ(e.firstElsewhere(), c.firstElsewhere) << c.what;
  }
  // Takes two rows of the table by index, so reordering the table changes these sums: saved 3 + 5
  // = 8, answers 100 + 100 = 200, firsts elsewhere 60 + 30 = 90, which is 45 percent.
  const AntiLagTotals t = AntiLagTotals::of({ExitPaths{"a", cases[3].paths, false}, ExitPaths{"b", cases[4].paths, false}});
  EXPECT_EQ(t, (AntiLagTotals{8, 200, 90}));
  EXPECT_EQ(t.firstElsewherePercent(), 45);
  // With no answers there is nothing to divide by, so the percentage is absent and not 0.
  EXPECT_EQ(AntiLagTotals{}.firstElsewherePercent(), std::nullopt);
}

TEST(ExitPaths, ConditionAndSharesComeFromTheWindow) {
  // The totals are left empty, so a condition or share taken from them would fail here. In each
  // window received and missing add up to 50 answers.
  ExitPaths e{"exit", {path({0, 0, 50, std::nullopt}, {}), path({39, 13, 11, 0}, {}), path({50, 37, 0, 0}, {})}, false};
  EXPECT_EQ(e.condition(0), PathCondition::dead);
  EXPECT_EQ(e.condition(1), PathCondition::carrying);
  EXPECT_EQ(e.firstShare(2), 74);  // 37 of 50
  EXPECT_EQ(e.missingShare(1), 22);  // 11 of 50
  // A dead path still has a share, 0, because the window did have answers. No value is kept for a
  // window without them.
  EXPECT_EQ(e.firstShare(0), 0);
  // The stalled flag belongs to the whole exit and overrides what each window says, even for the
  // path that was dead a moment ago.
  e.stalled = true;
  for (qsizetype p = 0; p < 3; ++p) EXPECT_EQ(e.condition(p), PathCondition::stalled);
  // A window without answers says nothing of shares, and no path is dead in it.
  const ExitPaths quiet{"exit", {path({}, {}), path({}, {})}, false};
  EXPECT_EQ(quiet.firstShare(0), std::nullopt);
  EXPECT_EQ(quiet.missingShare(0), std::nullopt);
  EXPECT_EQ(quiet.condition(0), PathCondition::carrying);
}

}  // namespace
}  // namespace velmor
