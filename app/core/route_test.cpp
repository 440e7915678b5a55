/*
 * Measures every server with repeated connects and ranks the servers by score. RouteTester::run()
 * puts the input, a queue position and the tallies into one shared RunState, starts several work()
 * coroutines that claim probes from it, and waits for them all. It then turns each tally into a
 * RouteResult, whose score adds penalties for jitter and loss to the total latency. Cancelling
 * sets a flag in the shared Control, which the workers read before each claim. The location table
 * at the centre serves the names and the order of the choices.
 */
#include "core/route_test.h"

#include "core/ping.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

namespace velmor {

int probes(TestDepth depth) {
  switch (depth) {
    case TestDepth::quick: return 8;
    case TestDepth::standard: return 25;
    case TestDepth::deep: return 60;
  }
  return 8;
}

QString label(TestDepth depth) {
  switch (depth) {
    case TestDepth::quick: return QStringLiteral("سریع");
    case TestDepth::standard: return QStringLiteral("معمولی");
    case TestDepth::deep: return QStringLiteral("دقیق");
  }
  return {};
}

QString hint(TestDepth depth) {
  switch (depth) {
    case TestDepth::quick: return QStringLiteral("چند ثانیه");
    case TestDepth::standard: return QStringLiteral("حدود نیم دقیقه");
    case TestDepth::deep: return QStringLiteral("حدود یک دقیقه، لگ‌های لحظه‌ای رو هم می‌گیره");
  }
  return {};
}

QString toString(TestDepth depth) {
  switch (depth) {
    case TestDepth::quick: return QStringLiteral("TestDepth.quick");
    case TestDepth::standard: return QStringLiteral("TestDepth.standard");
    case TestDepth::deep: return QStringLiteral("TestDepth.deep");
  }
  return {};
}

RouteResult::RouteResult(ServerNode server, QList<int> samples, int attempts, std::optional<QString> location)
    : server_(std::move(server)), samples_(std::move(samples)), attempts_(attempts), location_(std::move(location)) {}

std::optional<int> RouteResult::ping() const { return median(samples_); }

std::optional<int> RouteResult::toGame() const {
  // Zero rather than none, so that without a location the total is the ping alone and servers can
  // still be ranked.
  if (!location_) return 0;
  return server_.rttTo(*location_);
}

std::optional<int> RouteResult::total() const {
  const auto p = ping();
  const auto g = toGame();
  if (!p || !g) return std::nullopt;
  return *p + *g;
}

// Samples 40, 50, 45 differ by 10 and 5, so the mean 7.5 gives 8. Lost probes leave no sample, so
// the neighbours on both sides of a loss are compared directly.
int RouteResult::jitter() const {
  if (samples_.size() < 2) return 0;
  long long sum = 0;
  for (qsizetype i = 1; i < samples_.size(); ++i) sum += std::llabs(static_cast<long long>(samples_[i]) - samples_[i - 1]);
  return static_cast<int>(std::lround(static_cast<double>(sum) / static_cast<double>(samples_.size() - 1)));
}

double RouteResult::loss() const {
  // Avoids dividing by zero for a server that a stopped run never reached.
  if (attempts_ == 0) return 1.0;
  return 1.0 - static_cast<double>(samples_.size()) / attempts_;
}

// With a total of 80, a jitter of 4 and 2 of 8 probes lost, the score is 80 + 6 + 75 = 161.
// Infinity puts a server without a total behind all that have one.
double RouteResult::score() const {
  const auto t = total();
  if (!t) return std::numeric_limits<double>::infinity();
  return *t + 1.5 * jitter() + 300.0 * loss();
}

namespace {

struct Location {
  const char* key;
  const char* name;
};

// In the order the route finder offers them.
constexpr Location locations[] = {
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

}  // namespace

QString locationName(const QString& key) {
  for (const auto& l : locations) {
    if (key == QLatin1String(l.key)) return QString::fromUtf8(l.name);
  }
  return key;
}

const QStringList& knownLocations() {
  // Built once on the first call, so the returned reference stays valid for later callers.
  static const QStringList keys = [] {
    QStringList out;
    for (const auto& l : locations) out.append(QString::fromLatin1(l.key));
    return out;
  }();
  return keys;
}

namespace {

struct Tally {
  QList<int> samples;
  int attempts = 0;
};

// Everything the workers of one run share. Owned jointly by the workers and the run, so it
// outlives the tester if the tester goes away mid-run.
struct RunState {
  RouteTester::Probe probe;
  RouteTester::Progress onProgress;
  std::shared_ptr<RouteTester::Control> control;
  QList<ServerNode> servers;
  std::vector<qsizetype> tallyOf;  // server index to its tally; servers are keyed by id
  std::vector<Tally> tallies;
  qsizetype workSize = 0;
  qsizetype next = 0;  // the next unclaimed queue position
  qsizetype completed = 0;
  std::exception_ptr failure;
};

// One worker: claims a queue position, awaits its probe, records the outcome and repeats. The
// shared pointer is taken by value so that the coroutine frame keeps the state alive across
// suspensions.
QCoro::Task<> work(std::shared_ptr<RunState> run) {
  try {
    while (!run->control->cancelled && !run->failure && run->next < run->workSize) {
      // The queue is the server list repeated, so position p holds server p mod count.
      const qsizetype index = run->next++ % run->servers.size();
      const ServerNode& server = std::as_const(run->servers)[index];
      const auto ms = co_await run->probe(server.host, server.probePort);
      Tally& tally = run->tallies[run->tallyOf[index]];
      // Counted after the probe returns, so probes never started because of a cancel do not count
      // as loss.
      ++tally.attempts;
      if (ms) tally.samples.append(*ms);
      ++run->completed;
      if (run->onProgress && !run->control->destroyed) run->onProgress(static_cast<double>(run->completed) / static_cast<double>(run->workSize));
    }
  } catch (...) {
    // The other workers see this and stop taking probes; the run reports it once they are done.
    if (!run->failure) run->failure = std::current_exception();
  }
}

}  // namespace

RouteTester::RouteTester(Probe probe) : probe_(std::move(probe)), control_(std::make_shared<Control>()) {
  // The lambda lets tcpProbe's default limit apply; a plain function pointer would not carry it.
  if (!probe_) probe_ = [](QString host, int port) { return tcpProbe(std::move(host), port); };
}

RouteTester::~RouteTester() {
  control_->cancelled = true;
  control_->destroyed = true;
}

void RouteTester::cancel() { control_->cancelled = true; }

bool RouteTester::cancelled() const { return control_->cancelled; }

QCoro::Task<QList<RouteResult>> RouteTester::run(QList<ServerNode> servers, TestDepth depth,
                                                 std::optional<QString> location, Progress onProgress,
                                                 int concurrency) {
  // Nothing of `this` is touched after the first suspension: the tester may be gone by then.
  control_->cancelled = false;
  if (servers.isEmpty()) co_return {};

  auto state = std::make_shared<RunState>();
  state->probe = probe_;
  state->onProgress = std::move(onProgress);
  state->control = control_;
  state->servers = std::move(servers);
  // Servers with the same id share one tally: ids A, B, A give tallyOf 0, 1, 0. At quick depth A's
  // tally then collects 16 probes, and both of its results carry them.
  QHash<QString, qsizetype> byId;
  for (const ServerNode& server : std::as_const(state->servers)) {
    auto it = byId.constFind(server.id);
    if (it == byId.cend()) {
      it = byId.insert(server.id, static_cast<qsizetype>(state->tallies.size()));
      state->tallies.emplace_back();
    }
    state->tallyOf.push_back(*it);
  }
  state->workSize = state->servers.size() * probes(depth);

  // The server list is not empty here, so workSize is at least 8 and the bounds are valid. One
  // server at quick depth with a concurrency of 32 gets 8 workers.
  const qsizetype workers = std::clamp<qsizetype>(concurrency, 1, state->workSize);
  std::vector<QCoro::Task<>> running;
  running.reserve(static_cast<std::size_t>(workers));
  // A QCoro task starts at once and runs to its first suspension, so all workers are under way
  // before the first is awaited below.
  for (qsizetype i = 0; i < workers; ++i) running.push_back(work(state));
  for (auto& worker : running) co_await worker;
  // Only after every worker has ended, so no probe is still writing to the tallies.
  if (state->failure) std::rethrow_exception(state->failure);

  std::vector<std::pair<double, RouteResult>> ranked;
  ranked.reserve(static_cast<std::size_t>(state->servers.size()));
  for (qsizetype i = 0; i < state->servers.size(); ++i) {
    const Tally& tally = state->tallies[state->tallyOf[i]];
    RouteResult result(state->servers[i], tally.samples, tally.attempts, location);
    const double score = result.score();
    ranked.emplace_back(score, std::move(result));
  }
  // Equal scores, including the infinite ones of unreachable servers, keep the order of the server
  // list.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QList<RouteResult> out;
  out.reserve(static_cast<qsizetype>(ranked.size()));
  for (auto& entry : ranked) out.append(std::move(entry.second));
  co_return out;
}

QCoro::Task<std::optional<int>> tcpProbe(QString host, int port, std::chrono::milliseconds limit) {
  // A probe is exactly one ping try, so the median of its single sample is that sample.
  co_return co_await tcpPing(std::move(host), port, 1, limit);
}

}  // namespace velmor
