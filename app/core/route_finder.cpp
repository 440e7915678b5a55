/*
 * Keeps the choices, progress and ranking of a route test and announces their changes through
 * changed(). run() hands the choices to a RouteTester, takes its progress through a callback and
 * stores the finished ranking both here and in the state. The setters refuse while running_ is
 * set, so the shown choices stay those of the run under way. closed_ silences the run and the
 * state's relayed signals.
 */
#include "core/route_finder.h"

#include "core/app_state.h"
#include "core/vpn.h"

#include <QPointer>

#include <utility>

namespace velmor {

// Servers whose rtt keys first occur as IR, XX, TR give TR, IR, XX: the known ones by their fixed
// order, then the unknown XX.
QStringList offeredLocations(const QList<ServerNode>& servers) {
  QStringList all;
  for (const ServerNode& s : servers) {
    for (const auto& [key, ms] : s.rtt) {
      if (!all.contains(key)) all.append(key);
    }
  }
  QStringList out;
  for (const QString& known : knownLocations()) {
    if (all.contains(known)) out.append(known);
  }
  for (const QString& key : all) {
    if (!out.contains(key)) out.append(key);
  }
  return out;
}

RouteFinder::RouteFinder(AppState& state, RouteTester::Probe probe, QObject* parent)
    : QObject(parent), state_(state), probe_(std::move(probe)), results_(state.routeResults()) {
  const QStringList offered = locations();
  // One result is enough to ask, since a run gives the same location to all its results.
  if (!results_.isEmpty() && results_.first().location() && offered.contains(*results_.first().location())) {
    location_ = results_.first().location();
  } else if (!offered.isEmpty()) {
    location_ = offered.first();
  }
  const auto relay = [this] {
    if (!closed_) emit changed();
  };
  QObject::connect(&state_, &AppState::accountChanged, this, relay);
  QObject::connect(&state_, &AppState::connectionChanged, this, relay);
}

RouteFinder::~RouteFinder() = default;

void RouteFinder::setLocation(const QString& key) {
  if (running_ || location_ == key) return;
  location_ = key;
  emit changed();
}

void RouteFinder::setDepth(TestDepth depth) {
  if (running_ || depth_ == depth) return;
  depth_ = depth;
  emit changed();
}

void RouteFinder::setConcurrency(int n) {
  // The number need not be one of the offered concurrencies; the tester lowers it to the number of
  // probes when it is larger.
  if (running_ || n == concurrency_ || n < 1) return;
  concurrency_ = n;
  emit changed();
}

QList<ServerNode> RouteFinder::servers() const {
  return state_.profile() ? state_.profile()->servers : QList<ServerNode>{};
}

bool RouteFinder::idle() const { return isIdle(state_.vpnState()); }

const std::optional<QString>& RouteFinder::pinnedServerId() const { return state_.pinnedServerId(); }

std::optional<RouteResult> RouteFinder::best() const {
  // Results without a total score infinity and sort last, so a first one without a total means
  // that none has one.
  if (results_.isEmpty() || !results_.first().total()) return std::nullopt;
  return results_.first();
}

bool RouteFinder::pinnable(const RouteResult& result) const {
  return idle() && !running_ && result.ping() && result.toGame();
}

void RouteFinder::pin(const RouteResult& result) {
  if (pinnable(result)) state_.pinRoute(result.server());
}

void RouteFinder::unpin() { state_.clearPinnedRoute(); }

QCoro::Task<> RouteFinder::run() {
  const QList<ServerNode> servers = this->servers();
  if (closed_ || !canStart()) co_return;
  // Set before the first suspension, so a second call made meanwhile fails canStart() and returns.
  running_ = true;
  progress_ = 0;
  failed_ = false;
  emit changed();
  if (!tester_) tester_ = std::make_unique<RouteTester>(probe_);
  // The finder may be destroyed while the run is awaited; self is then null, and open() must be
  // asked before any member is touched.
  const QPointer<RouteFinder> self(this);
  const auto open = [self] { return self && !self->closed_; };
  RouteTester::Progress onProgress = [self, open](double p) {
    if (!open()) return;
    self->progress_ = p;
    emit self->changed();
  };
  std::optional<QList<RouteResult>> ranking;
  try {
    // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
    QCoro::Task<QList<RouteResult>> run =
        tester_->run(servers, depth_, location_, std::move(onProgress), concurrency_);
    ranking = co_await run;
  } catch (...) {
    // A probe that fails otherwise than by not connecting ends the run without a ranking.
  }
  // Closed meanwhile: the outcome is dropped and the held ranking stays.
  if (!open()) co_return;
  running_ = false;
  if (ranking) {
    results_ = *ranking;
    state_.saveRouteResults(std::move(*ranking));
    // Saving calls into the state, which may close or destroy this finder, so it is asked again
    // before emitting.
    if (!open()) co_return;
  } else {
    failed_ = true;
  }
  emit changed();
}

// Only asks: running_ stays true until the probes in flight are done and run() goes on.
void RouteFinder::stop() {
  if (tester_) tester_->cancel();
}

void RouteFinder::close() {
  if (closed_) return;
  closed_ = true;
  stop();
}

}  // namespace velmor
