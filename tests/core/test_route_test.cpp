/*
 * Drives the route tester first with a scripted probe and then with the real TCP probe against
 * loopback sockets. The scripted probe writes what happens to it into a shared log, and the tests
 * compare that log and the returned ranking with hand-worked values for order, worker count,
 * progress, errors and cancelling. The loopback tests add peers that answer, refuse or stall, and
 * compare the number of open descriptors before and after a run. Coroutines are driven to their
 * end by `QCoro::waitFor`, whose event loop also serves the timers and the peers living in the
 * same thread.
 */
#include "core/route_test.h"

#include "net_support/loopback_peers.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace velmor;
using velmor::test::Fd;
using velmor::test::localPort;
using velmor::test::loopback;
using velmor::test::StalledListener;
using namespace std::chrono_literals;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// An empty host falls back to the id, so scripts, which are looked up by host, can be keyed by the
// short ids used in the tests. The port matters only to the real probe, as the scripted one
// ignores it.
ServerNode node(const QString& id, RttList rtt = {}, const QString& host = {}, int probePort = 9) {
  ServerNode s;
  s.id = id;
  s.name = id;
  s.region = QStringLiteral("turkey");
  s.host = host.isEmpty() ? id : host;
  s.port = probePort;
  s.probePort = probePort;
  s.rtt = std::move(rtt);
  return s;
}

int totalAttempts(const QList<RouteResult>& results) {
  int sum = 0;
  for (const auto& r : results) sum += r.attempts();
  return sum;
}

QStringList ids(const QList<RouteResult>& results) {
  QStringList out;
  for (const auto& r : results) out.append(r.server().id);
  return out;
}

// QCoro's waitFor never returns when the awaited task throws, so failures are caught in a
// coroutine and handed back as a value: the error's text, none when the task succeeded.
template <typename T>
QCoro::Task<std::optional<std::string>> failureOf(QCoro::Task<T> task) {
  // The task is a by-value parameter, so it lives in this coroutine's frame for as long as the
  // await is suspended. Only exceptions derived from `std::exception` are turned into text.
  try {
    co_await task;
  } catch (const std::exception& e) {
    co_return std::string(e.what());
  }
  co_return std::nullopt;
}

// --- A stand-in probe that answers from a script after a short pause and records how it is driven.

struct ProbeLog {
  // Answers per host, taken in turn and repeated; a host without a script fails every probe.
  QHash<QString, QList<std::optional<int>>> script;
  // Position in each host's script, counted separately from the order across all hosts in
  // `started`.
  QHash<QString, int> calls;
  QStringList started;  // hosts in the order their probes began
  int inFlight = 0;
  // The peak of `inFlight`, which shows how many workers really ran side by side.
  int maxInFlight = 0;
  // Counts calls over all hosts together, not per host.
  int throwOnCall = 0;  // 1-based; 0: never
};

// The log and the host are taken by value because the coroutine outlives the call that made it. A
// QCoro task runs at once up to its first suspension, so the bookkeeping before the pause happens
// in the order in which probes are handed out.
QCoro::Task<std::optional<int>> scriptedAnswer(std::shared_ptr<ProbeLog> log, QString host,
                                               std::chrono::milliseconds pause) {
  log->started.append(host);
  const int call = static_cast<int>(log->started.size());
  // The script position is claimed before the pause, so overlapping probes of one host get
  // different entries. With {20, lost}, eight probes give four answers and four losses.
  const int nth = log->calls[host]++;
  log->maxInFlight = std::max(log->maxInFlight, ++log->inFlight);
  co_await QCoro::sleepFor(pause);
  // Lowered before the throw below, so a failing probe does not stay counted as in flight.
  --log->inFlight;
  if (call == log->throwOnCall) throw std::logic_error("probe broke");
  const auto answers = log->script.value(host);
  // A host without a script yields an empty list; leaving here also keeps the modulo below from
  // dividing by zero.
  if (answers.isEmpty()) co_return std::nullopt;
  co_return answers[nth % answers.size()];
}

RouteTester::Probe scripted(std::shared_ptr<ProbeLog> log, std::chrono::milliseconds pause = 1ms) {
  // A plain lambda that passes copies into the coroutine. Were the lambda itself the coroutine,
  // its captures would live in the lambda object and dangle once that was destroyed during a
  // pause.
  return [log, pause](QString host, int) { return scriptedAnswer(log, std::move(host), pause); };
}

// --- Loopback peers for the real probe.

int openFds() {
  // Reading the directory opens a descriptor of its own, which is counted in every reading and so
  // cancels out when two are compared. `QDir::System` is needed because the entries for sockets
  // and pipes are links that lead to no existing file, which Qt lists only with that filter.
  return static_cast<int>(QDir(QStringLiteral("/proc/self/fd"))
                              .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                              .size());
}

// Accepts every connection and drops it at once.
class AnsweringPeer {
 public:
  AnsweringPeer() {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      // One signal can stand for several waiting connections, so the queue is emptied until it
      // returns null.
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        ++accepted;
        s->abort();
        // The server owns the sockets it hands out and would keep them until its own end; deleting
        // them here gives the descriptors back during the test, which the descriptor counts rely
        // on.
        delete s;
      }
    });
  }
  int port() const { return server_.serverPort(); }
  int accepted = 0;

 private:
  QTcpServer server_;
};

// A bound port that does not listen: every connect is refused.
class RefusingPeer {
 public:
  // Binding to port 0 lets the system choose a free port and reserves it, so no other process can
  // start listening there while the test expects refusals.
  RefusingPeer() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    const sockaddr_in a = loopback(0);
    EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  }
  int port() const { return localPort(fd_.get()); }

 private:
  Fd fd_;
};

}  // namespace

// --- Depths and location names

TEST(TestDepthTest, ProbesLabelsHintsAndTextForm) {
  struct Row {
    TestDepth depth;
    int probes;
    const char* label;
    const char* hint;
    const char* text;
  };
  const Row rows[] = {
      {TestDepth::quick, 8, "سریع", "چند ثانیه", "TestDepth.quick"},
      {TestDepth::standard, 25, "معمولی", "حدود نیم دقیقه", "TestDepth.standard"},
      {TestDepth::deep, 60, "دقیق", "حدود یک دقیقه، لگ‌های لحظه‌ای رو هم می‌گیره", "TestDepth.deep"},
  };
  // Must stop the test on a mismatch, since the loop below uses one index for both tables.
  ASSERT_EQ(std::size(rows), allTestDepths.size());
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.text);
    EXPECT_EQ(allTestDepths[i], row.depth);
    EXPECT_EQ(probes(row.depth), row.probes);
    EXPECT_EQ(label(row.depth), QString::fromUtf8(row.label));
    EXPECT_EQ(hint(row.depth), QString::fromUtf8(row.hint));
    EXPECT_EQ(toString(row.depth), QString::fromUtf8(row.text));
  }
}

TEST(LocationNameTest, KnownKeysInOfferOrderAndUnknownKeysAsThemselves) {
  const std::pair<const char*, const char*> table[] = {
      {"TR", "ترکیه"},
      {"DE", "آلمان"},
      {"SA", "عربستان"},
      {"QA", "قطر"},
      {"AE", "امارات"},
      {"FR", "فرانسه"},
      {"UK", "انگلیس"},
      {"NL", "هلند"},
      {"SE", "سوئد"},
      {"FI", "فنلاند"},
      {"RU", "روسیه"},
      {"AM", "ارمنستان"},
      {"AZ", "آذربایجان"},
      {"IR", "ایران"},
  };
  QStringList keys;
  for (const auto& [key, name] : table) {
    keys.append(QString::fromUtf8(key));
    EXPECT_EQ(locationName(QString::fromUtf8(key)), QString::fromUtf8(name)) << key;
  }
  // The order is part of the contract as well as the names, so a new location has to be added at
  // the same place in this table.
  EXPECT_EQ(knownLocations(), keys);
  EXPECT_EQ(locationName(QStringLiteral("US")), QStringLiteral("US"));
  // The lookup is case-sensitive, and an unknown key, even an empty one, comes back unchanged.
  EXPECT_EQ(locationName(QStringLiteral("tr")), QStringLiteral("tr"));
  EXPECT_EQ(locationName(QString()), QString());
}

// --- Derived values

TEST(RouteResultTest, DerivedValues) {
  const RttList rtt{{QStringLiteral("TR"), 30}};
  const std::optional<QString> none;
  const std::optional<QString> tr = QStringLiteral("TR");
  struct Row {
    const char* what;
    QList<int> samples;
    int attempts;
    std::optional<QString> location;
    std::optional<int> ping, toGame, total;
    int jitter;
    double loss, score;
  };
  // Ping is the upper middle sample: {50, 60, 40, 70} sorts to 40, 50, 60, 70 and gives 60. Jitter
  // is the mean step between neighbours in completion order, here (10 + 20 + 30) / 3 = 20. The
  // score is total + 1.5 × jitter + 300 × loss, so the row with 6 of 8 samples gives 40 + 30 + 6 +
  // 75 = 151. Without a location the way to the game counts as 0; with one the exit does not know
  // it is absent, and the score is infinite.
  const Row rows[] = {
      {"upper middle, jitter in completion order", {50, 60, 40, 70}, 4, none, 60, 0, 60, 20, 0.0, 60 + 30.0},
      {"jitter 1 from one step", {10, 11}, 2, none, 11, 0, 11, 1, 0.0, 11 + 1.5},
      {"jitter half rounds away from zero", {10, 11, 11}, 3, none, 11, 0, 11, 1, 0.0, 11 + 1.5},
      {"jitter 2.5 gives 3, not 2", {10, 12, 15}, 3, none, 12, 0, 12, 3, 0.0, 12 + 4.5},
      {"loss and latency to the game", {36, 40, 44, 40, 36, 40}, 8, tr, 40, 30, 70, 4, 0.25, 151.0},
      {"location the exit does not know", {20}, 1, QStringLiteral("DE"), 20, std::nullopt, std::nullopt, 0, 0.0, inf},
      {"nothing got through", {}, 8, tr, std::nullopt, 30, std::nullopt, 0, 1.0, inf},
      {"nothing attempted", {}, 0, none, std::nullopt, 0, std::nullopt, 0, 1.0, inf},
      {"one sample has no jitter", {80}, 2, tr, 80, 30, 110, 0, 0.5, 110 + 150.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const RouteResult r(node(QStringLiteral("a"), rtt), row.samples, row.attempts, row.location);
    EXPECT_EQ(r.ping(), row.ping);
    EXPECT_EQ(r.toGame(), row.toGame);
    EXPECT_EQ(r.total(), row.total);
    EXPECT_EQ(r.jitter(), row.jitter);
    EXPECT_DOUBLE_EQ(r.loss(), row.loss);
    // Infinity is checked apart because `EXPECT_DOUBLE_EQ` allows a few representable steps of
    // difference and would accept the largest finite double as equal to it.
    if (std::isinf(row.score)) {
      EXPECT_TRUE(std::isinf(r.score()) && r.score() > 0);
    } else {
      EXPECT_DOUBLE_EQ(r.score(), row.score);
    }
    // Reachable depends on samples alone: an exit that answers but does not know the location is
    // reachable and still has an infinite score.
    EXPECT_EQ(r.reachable(), !row.samples.isEmpty());
    EXPECT_EQ(r.samples(), row.samples);
  }
}

// --- Ranking

TEST(RouteTesterTest, RanksByScoreKeepingListOrderOnTies) {
  using Script = QHash<QString, QList<std::optional<int>>>;
  const RttList tr5{{QStringLiteral("TR"), 5}};
  struct Row {
    const char* what;
    QList<ServerNode> servers;
    std::optional<QString> location;
    Script script;
    QStringList order;
  };
  const std::optional<int> lost;
  // Worked scores: with latency to the game a is 20 + 100 = 120 and b 60 + 10 = 70. With every
  // second probe lost a is 20 + 300 × 0.5 = 170 against 100. Alternating 10 and 50 gives a the
  // upper middle 50 and jitter 40, so 50 + 60 = 110 against 60. Infinite scores tie with each
  // other, which is why a server without the location and one without answers stay in list order.
  const Row rows[] = {
      {"by ping without a location",
       {node("a"), node("b"), node("c")},
       std::nullopt,
       {{"a", {50}}, {"b", {30}}, {"c", {40}}},
       {"b", "c", "a"}},
      {"latency to the game counts",
       {node("a", {{"TR", 100}}), node("b", {{"TR", 10}})},
       QStringLiteral("TR"),
       {{"a", {20}}, {"b", {60}}},
       {"b", "a"}},
      {"equal scores and unreachable servers keep list order",
       {node("a"), node("b"), node("c"), node("d")},
       std::nullopt,
       {{"b", {30}}, {"d", {30}}},
       {"b", "d", "a", "c"}},
      {"an exit without the location ranks with the unreachable",
       {node("a", {{"DE", 5}}), node("b", tr5), node("c", tr5)},
       QStringLiteral("TR"),
       {{"a", {10}}, {"c", {100}}},
       {"c", "a", "b"}},
      {"loss outweighs a lower ping",
       {node("a"), node("b")},
       std::nullopt,
       {{"a", {20, lost}}, {"b", {100}}},
       {"b", "a"}},
      {"jitter outweighs a lower ping",
       {node("a"), node("b")},
       std::nullopt,
       {{"a", {10, 50}}, {"b", {60}}},
       {"b", "a"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto log = std::make_shared<ProbeLog>();
    log->script = row.script;
    RouteTester tester(scripted(log));
    const auto results = QCoro::waitFor(tester.run(row.servers, TestDepth::quick, row.location, {}, 8));
    EXPECT_EQ(ids(results), row.order);
    for (const auto& r : results) {
      // Unreachable servers are probed as often as the others; a failing server is not given up
      // early.
      EXPECT_EQ(r.attempts(), 8);
      EXPECT_EQ(r.location(), row.location);
    }
  }
}

// --- Work queue, workers and progress

TEST(RouteTesterTest, WorkersAreBoundedByConcurrencyAndWorkSize) {
  struct Row {
    int servers;
    int concurrency;
    int workers;
  };
  // The worker count is the concurrency, capped by the number of probes and never below one: 2
  // servers × 8 probes hold 32 down to 16, while 0 and -5 both become 1.
  const Row rows[] = {{3, 8, 8}, {2, 32, 16}, {1, 4, 4}, {3, 1, 1}, {3, 0, 1}, {2, -5, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.servers << " servers, concurrency " << row.concurrency);
    auto log = std::make_shared<ProbeLog>();
    QList<ServerNode> servers;
    QStringList queue;
    for (int i = 0; i < row.servers; ++i) {
      servers.append(node(QString(QChar('a' + i))));
      log->script[servers.last().id] = {10 + i};
    }
    // The expected queue goes round by round, a, b, c, a, b, c, and not server by server, so a run
    // cut short has still probed the servers about equally.
    for (int round = 0; round < probes(TestDepth::quick); ++round) {
      for (const auto& s : servers) queue.append(s.id);
    }
    // The probe has to suspend for workers to overlap at all; one that answered without a pause
    // would never show more than one in flight.
    RouteTester tester(scripted(log, 3ms));
    const auto results = QCoro::waitFor(tester.run(servers, TestDepth::quick, std::nullopt, {}, row.concurrency));
    EXPECT_EQ(log->maxInFlight, row.workers);
    EXPECT_EQ(log->started, queue) << "positions are handed out in queue order, each once";
    ASSERT_EQ(results.size(), row.servers);
    for (const auto& r : results) {
      EXPECT_EQ(r.attempts(), 8);
      EXPECT_EQ(r.samples().size(), 8);
    }
  }
}

TEST(RouteTesterTest, ReportsProgressOncePerProbe) {
  auto log = std::make_shared<ProbeLog>();
  log->script = {{"a", {10}}, {"b", {std::nullopt}}, {"c", {30}}};
  RouteTester tester(scripted(log));
  QList<double> progress;
  QCoro::waitFor(tester.run({node("a"), node("b"), node("c")}, TestDepth::quick, std::nullopt,
                            [&](double p) { progress.append(p); }, 8));
  // The lists are compared exactly, so progress must be computed as done / 24. Adding up steps of
  // 1/24 could differ in the last bits. The failing probes of b count as progress too.
  QList<double> expected;
  for (int done = 1; done <= 24; ++done) expected.append(done / 24.0);
  EXPECT_EQ(progress, expected);
}

TEST(RouteTesterTest, ServersSharingAnIdShareTheirTally) {
  auto log = std::make_shared<ProbeLog>();
  log->script = {{"x", {10}}, {"y", {std::nullopt}}};
  RouteTester tester(scripted(log));
  const auto results = QCoro::waitFor(
      tester.run({node("s", {}, "x"), node("s", {}, "y")}, TestDepth::quick, std::nullopt, {}, 4));
  ASSERT_EQ(results.size(), 2);
  for (const auto& r : results) {
    // The tally is kept by id, so both entries show 2 × 8 = 16 attempts and the 8 samples that all
    // came from host x. Their scores are therefore equal, and list order puts x first.
    EXPECT_EQ(r.attempts(), 16);
    EXPECT_EQ(r.samples().size(), 8);
  }
  EXPECT_EQ(results[0].server().host, QStringLiteral("x"));
}

TEST(RouteTesterTest, EmptyServerListCompletesAtOnceWithoutCallbacks) {
  auto log = std::make_shared<ProbeLog>();
  RouteTester tester(scripted(log));
  int callbacks = 0;
  auto task = tester.run({}, TestDepth::deep, QStringLiteral("TR"), [&](double) { ++callbacks; }, 8);
  // Ready before any event loop has run, so an empty run must finish without suspending.
  EXPECT_TRUE(task.isReady());
  EXPECT_TRUE(QCoro::waitFor(task).isEmpty());
  EXPECT_EQ(callbacks, 0);
  EXPECT_TRUE(log->started.isEmpty());
}

TEST(RouteTesterTest, ProbeErrorFailsTheRunAfterTheProbesInFlight) {
  auto log = std::make_shared<ProbeLog>();
  log->script = {{"a", {10}}, {"b", {20}}, {"c", {30}}};
  log->throwOnCall = 5;
  RouteTester tester(scripted(log, 3ms));
  const auto failure = QCoro::waitFor(
      failureOf(tester.run({node("a"), node("b"), node("c")}, TestDepth::quick, std::nullopt, {}, 3)));
  EXPECT_EQ(failure, "probe broke");
  EXPECT_EQ(log->inFlight, 0) << "the run failed while probes were still running";
  // When the fifth probe throws, the other two workers may have gone on to the sixth and seventh,
  // so 7 is the most that can have started.
  EXPECT_LE(log->started.size(), 7) << "probes were handed out after the failure";
}

// --- Cancel

TEST(RouteTesterTest, CancelStopsHandingOutProbesAndKeepsTheRanking) {
  auto log = std::make_shared<ProbeLog>();
  log->script = {{"a", {50}}, {"c", {20}}};
  RouteTester tester(scripted(log));
  const QList<ServerNode> servers{node("a"), node("b"), node("c")};
  int calls = 0;
  auto results = QCoro::waitFor(tester.run(servers, TestDepth::quick, std::nullopt,
                                           [&](double p) {
                                             ++calls;
                                             // Half of 24 is reached at the 12th report. With a
                                             // single worker nothing else is in flight then, so
                                             // there are exactly 12 reports, and handing out round
                                             // by round leaves 4 attempts for each server.
                                             if (p >= 0.5) tester.cancel();
                                           },
                                           1));
  EXPECT_TRUE(tester.cancelled());
  EXPECT_EQ(calls, 12);
  EXPECT_EQ(ids(results), (QStringList{"c", "a", "b"}));
  for (const auto& r : results) EXPECT_EQ(r.attempts(), 4);

  // With several workers the probes already in flight still count.
  results = QCoro::waitFor(tester.run(servers, TestDepth::quick, std::nullopt,
                                      [&](double p) {
                                        if (p >= 0.5) tester.cancel();
                                      },
                                      4));
  EXPECT_GE(totalAttempts(results), 12);
  // 12 finished probes plus at most 3 still held by the other workers.
  EXPECT_LE(totalAttempts(results), 15);
  EXPECT_EQ(ids(results), (QStringList{"c", "a", "b"}));

  // A new run clears the flag.
  results = QCoro::waitFor(tester.run(servers, TestDepth::quick, std::nullopt, {}, 4));
  EXPECT_FALSE(tester.cancelled());
  EXPECT_EQ(totalAttempts(results), 24);
}

TEST(RouteTesterTest, DestroyingTheTesterMidRunCancelsIt) {
  auto log = std::make_shared<ProbeLog>();
  log->script = {{"a", {50}}};
  auto tester = std::make_unique<RouteTester>(scripted(log, 5ms));
  // The progress callback belongs to the tester's owner, which goes with the tester.
  auto testerGone = std::make_shared<bool>(false);
  // Shared with the callback by value, so both flags stay valid however long the run keeps its
  // copy of the callback after this test lets go of the tester.
  auto lateReports = std::make_shared<int>(0);
  // The task starts at once, so both workers are already inside their first probe, on a and b,
  // when the tester is destroyed on the next line.
  auto task = tester->run({node("a"), node("b"), node("c")}, TestDepth::quick, std::nullopt,
                          [testerGone, lateReports](double) { *lateReports += *testerGone ? 1 : 0; }, 2);
  tester.reset();
  *testerGone = true;
  // The run must still complete without its tester, which means that it may not reach through the
  // destroyed object once its probes return.
  const auto results = QCoro::waitFor(task);
  EXPECT_EQ(totalAttempts(results), 2) << "only the two probes in flight should have finished";
  EXPECT_EQ(*lateReports, 0) << "progress was reported after the tester was destroyed";
  EXPECT_EQ(log->inFlight, 0);
  EXPECT_EQ(ids(results).first(), QStringLiteral("a"));
}

// --- The real probe over loopback

TEST(TcpProbeTest, AnswersRefusalsAndBadPorts) {
  AnsweringPeer answering;
  RefusingPeer refusing;
  const auto ms = QCoro::waitFor(tcpProbe(QStringLiteral("127.0.0.1"), answering.port()));
  ASSERT_TRUE(ms.has_value());
  // Zero is allowed, as a loopback connect can take less than a millisecond.
  EXPECT_GE(*ms, 0);
  EXPECT_LT(*ms, 2000);
  // A refusal proves that the host is there but still counts as no answer, like the ports outside
  // the valid range below.
  EXPECT_EQ(QCoro::waitFor(tcpProbe(QStringLiteral("127.0.0.1"), refusing.port())), std::nullopt);
  EXPECT_EQ(QCoro::waitFor(tcpProbe(QStringLiteral("127.0.0.1"), 0)), std::nullopt);
  EXPECT_EQ(QCoro::waitFor(tcpProbe(QStringLiteral("127.0.0.1"), 65536)), std::nullopt);
}

TEST(TcpProbeTest, StalledConnectGivesUpAtTwoSeconds) {
  StalledListener stalling;
  ASSERT_TRUE(stalling.stalled()) << "the accept queue never filled";
  // Taken once the listener is set up, so that its own descriptors are in both counts.
  const int fds = openFds();
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(QCoro::waitFor(tcpProbe(QStringLiteral("127.0.0.1"), stalling.port())), std::nullopt);
  // The lower bound sits a little under the two seconds to allow for timer tolerance; the upper
  // one is wide so that a busy machine does not fail the test.
  EXPECT_GE(clock.elapsed(), 1900);
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_EQ(openFds(), fds) << "the stalled socket was left open";
}

TEST(RouteTesterTest, RunsAgainstLoopbackPeersThatAnswerRefuseAndStall) {
  AnsweringPeer answering;
  RefusingPeer refusing;
  StalledListener stalling;
  ASSERT_TRUE(stalling.stalled()) << "the accept queue never filled";
  const QString lo = QStringLiteral("127.0.0.1");
  // The answering server is listed last, so it can only come first by its score. The other two tie
  // at infinity and keep their order. All three share a host, and their distinct ids keep the
  // tallies apart.
  const QList<ServerNode> servers{node("stall", {{"TR", 40}}, lo, stalling.port()),
                                  node("refuse", {{"TR", 40}}, lo, refusing.port()),
                                  node("answer", {{"TR", 40}}, lo, answering.port())};
  const int fds = openFds();
  // A shorter limit than the default, since each of the 8 stalled probes lasts for the whole of
  // it.
  RouteTester tester([](QString host, int port) { return tcpProbe(std::move(host), port, 1s); });
  QList<double> progress;
  const auto results = QCoro::waitFor(
      tester.run(servers, TestDepth::quick, QStringLiteral("TR"), [&](double p) { progress.append(p); }, 8));

  ASSERT_EQ(ids(results), (QStringList{"answer", "stall", "refuse"}));
  for (const auto& r : results) EXPECT_EQ(r.attempts(), 8) << r.server().id.toStdString();
  const RouteResult& best = results[0];
  EXPECT_EQ(best.samples().size(), 8);
  EXPECT_DOUBLE_EQ(best.loss(), 0.0);
  EXPECT_EQ(best.toGame(), 40);
  EXPECT_EQ(best.total(), *best.ping() + 40);
  EXPECT_FALSE(results[1].reachable());
  EXPECT_FALSE(results[2].reachable());
  EXPECT_EQ(progress.size(), 24);
  EXPECT_EQ(progress.last(), 1.0);

  // A client's connect can succeed before the server object has handled the connection, so the
  // event loop has to run on until all 8 are accepted and dropped. Only then does the descriptor
  // count compare like with like.
  EXPECT_TRUE(QTest::qWaitFor([&] { return answering.accepted == 8; }, 2000));
  EXPECT_EQ(openFds(), fds) << "a probe socket outlived the run";
}

TEST(RouteTesterTest, CancelLeavesNoSocketBehind) {
  AnsweringPeer answering;
  StalledListener stalling;
  ASSERT_TRUE(stalling.stalled()) << "the accept queue never filled";
  const QString lo = QStringLiteral("127.0.0.1");
  const QList<ServerNode> servers{node("stall", {}, lo, stalling.port()), node("answer", {}, lo, answering.port())};
  const int fds = openFds();
  RouteTester tester([](QString host, int port) { return tcpProbe(std::move(host), port, 1s); });
  // Fires from the event loop inside `waitFor`. By then both workers are normally held by the
  // stalled server, the second after a single answer, so the run ends only when those probes reach
  // their limit of one second.
  QTimer::singleShot(100ms, [&] { tester.cancel(); });
  const auto results = QCoro::waitFor(tester.run(servers, TestDepth::standard, std::nullopt, {}, 2));

  ASSERT_EQ(ids(results), (QStringList{"answer", "stall"}));
  EXPECT_GE(totalAttempts(results), 1);
  // A full run would make 2 × 25 = 50 attempts, so staying under 10 shows that the cancel took
  // effect.
  EXPECT_LT(totalAttempts(results), 10) << "probes kept being handed out after the cancel";
  // The answering server ranks first, so its attempts are the connections its peer should have
  // seen.
  EXPECT_TRUE(QTest::qWaitFor([&] { return answering.accepted == results[0].attempts(); }, 2000));
  EXPECT_EQ(openFds(), fds) << "a probe socket outlived the cancelled run";
}
