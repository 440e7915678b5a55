#include "core/app_state.h"

#include <QCoro/QCoroTimer>
#include <QPointer>

#include <algorithm>
#include <utility>
#include <vector>

namespace velmor {

namespace {

const QString kSwitchedTo = QStringLiteral("مسیر قبلی جواب نمی‌داد؛ خودکار رفتیم روی ");

}  // namespace

std::optional<int> AppState::pingOf(const QString& region) const {
  for (const RegionPing& p : pings_) {
    if (p.region == region) return p.ms;
  }
  return std::nullopt;
}

QCoro::Task<> AppState::measurePings() {
  if (!profile_ || measuring_) co_return;
  measuring_ = true;
  announce({.pings = true});
  // Measurements never overlap: a round still out for a replaced profile measures this one when
  // it is back.
  if (pingRoundOut_) co_return;
  pingRoundOut_ = true;
  // Started without a waiter (after sign-in and refresh), so it must notice when the state is gone.
  const QPointer<AppState> self(this);
  for (;;) {
    const quint64 profileSerial = profileSerial_;
    QList<ServerNode> picked;
    QStringList seen;
    for (const ServerNode& s : profile_->servers) {
      if (seen.contains(s.region)) continue;
      seen.append(s.region);
      picked.append(s);
    }
    std::optional<QList<RegionPing>> results;
    try {
      // Tasks start at once, so all regions are measured at the same time.
      std::vector<QCoro::Task<std::optional<int>>> running;
      running.reserve(std::size_t(picked.size()));
      for (const ServerNode& s : picked) running.push_back(regionPing_(s.host, s.probePort));
      QList<RegionPing> answers;
      for (qsizetype i = 0; i < picked.size(); ++i) {
        const std::optional<int> ms = co_await running[std::size_t(i)];
        if (!self) co_return;
        answers.append(RegionPing{picked[i].region, ms});
      }
      results = std::move(answers);
    } catch (...) {
      if (!self) co_return;
    }
    if (profileSerial == profileSerial_) {
      if (results) pings_ = std::move(*results);
      measuring_ = false;
      announce({.pings = true});
      break;
    }
    // The profile was replaced or removed meanwhile: these answers are someone else's. Another
    // round follows only when one was asked for the profile there is now.
    if (!measuring_ || !profile_) break;
  }
  pingRoundOut_ = false;
}

void AppState::startLive() {
  if (liveTimer_) liveTimer_->stop();
  liveSamples_.clear();
  stats_.reset();
  missCount_ = 0;
  tickCount_ = 0;
  sessionTotals_ = SessionTotals();
  exitPaths_.clear();
  QObject::disconnect(exitPathsSubscription_);
  exitPathsSubscription_ = QObject::connect(vpn_.get(), &VpnBridge::exitPathsChanged, this, &AppState::onExitPaths);
  liveTimer_ = std::make_unique<QTimer>();
  liveTimer_->setInterval(timing_.tickPeriod);
  QObject::connect(liveTimer_.get(), &QTimer::timeout, this, [this] { liveTick(); });
  liveTimer_->start();
}

void AppState::stopLive() {
  liveTimer_.reset();
  QObject::disconnect(exitPathsSubscription_);
  // The relay clients' totals count the whole session: they were started with it.
  const QList<ExitPaths> paths = std::exchange(exitPaths_, {});
  if (!connectedAt_) return;
  if (sessionTotals_.samples() > 0) {
    lastSession_ = sessionTotals_.summary(std::chrono::duration_cast<std::chrono::milliseconds>(now() - *connectedAt_));
    if (!paths.isEmpty()) lastSession_->antiLag = AntiLagTotals::of(paths);
  }
}

void AppState::onExitPaths() {
  if (vpnState_ != VpnState::connected) return;
  exitPaths_ = vpn_->exitPaths();
  announce({.live = true});
}

QCoro::Task<> AppState::liveTick() {
  if (!currentServer_ || vpnState_ != VpnState::connected || ticking_) co_return;
  ticking_ = true;
  const QPointer<AppState> self(this);
  try {
    co_await tick(*currentServer_);
  } catch (...) {
    // The timer fires and forgets; a failed tick is not shown.
  }
  if (self) ticking_ = false;
}

QCoro::Task<> AppState::tick(ServerNode server) {
  const QPointer<AppState> self(this);
  const std::optional<int> result = co_await probe_(server.host, server.probePort);
  if (!self) co_return;
  if (vpnState_ != VpnState::connected || currentServer_ != server) co_return;
  liveSamples_.append(result);
  sessionTotals_.add(result);
  while (liveSamples_.size() > maxLiveSamples) liveSamples_.removeFirst();
  missCount_ = result ? 0 : missCount_ + 1;
  ++tickCount_;
  if (tickCount_ % 3 == 0) {
    std::optional<VpnStats> counters = co_await vpn_->stats();
    if (!self) co_return;
    stats_ = counters;
  }
  announce({.live = true});
  if (missCount_ >= missesBeforeSwitch && autoSwitch_) co_await switchExit();
}

QCoro::Task<> AppState::switchExit() {
  const TimePoint startedAt = now();
  if (lastSwitchAt_ && startedAt - *lastSwitchAt_ < minSwitchInterval) {
    co_return;
  }
  if (!currentServer_ || !profile_) co_return;
  const ServerNode failed = *currentServer_;
  triedServerIds_.insert(failed.id);
  const QList<ServerNode> candidates = switchCandidates(failed);
  if (candidates.isEmpty()) co_return;
  missCount_ = 0;

  // Sign-in, sign-out, a rejected session and the user's own connect or disconnect end the switch:
  // it looks after every wait whether one of them came.
  const quint64 generation = generation_;
  const QPointer<AppState> self(this);
  const auto overtaken = [&] { return !self || generation != generation_; };
  const std::optional<ServerNode> chosen = co_await firstAnswering(candidates, generation);
  if (overtaken()) co_return;
  if (!chosen) {
    // Nothing better answers: stay, and let the failed exit compete again next time.
    triedServerIds_.remove(failed.id);
    co_return;
  }
  if (busy_ || vpnState_ != VpnState::connected || currentServer_ != failed) co_return;
  lastSwitchAt_ = startedAt;
  co_await moveTo(*chosen, generation);
}

QList<ServerNode> AppState::switchCandidates(const ServerNode& failed) const {
  QList<ServerNode> candidates;
  for (const ServerNode& s : profile_->servers) {
    if (!triedServerIds_.contains(s.id)) candidates.append(s);
  }
  // The failed exit's region first, then by region ping.
  const auto rank = [&](const ServerNode& s) {
    const std::optional<int> ms = pingOf(s.region);
    return std::pair(s.region == failed.region ? 0 : 1, ms.value_or(unknownPing));
  };
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](const ServerNode& a, const ServerNode& b) { return rank(a) < rank(b); });
  return candidates;
}

QCoro::Task<std::optional<ServerNode>> AppState::firstAnswering(QList<ServerNode> candidates, quint64 generation) {
  const QPointer<AppState> self(this);
  // The probe is held here, so that it outlives a state gone during its wait.
  const Probe probe = probe_;
  for (qsizetype i = 0; i < std::min<qsizetype>(candidates.size(), candidatesPerSwitch); ++i) {
    const std::optional<int> answer = co_await probe(candidates[i].host, candidates[i].probePort);
    if (!self || generation != generation_) co_return std::nullopt;
    if (answer) co_return candidates[i];
  }
  co_return std::nullopt;
}

QCoro::Task<> AppState::moveTo(ServerNode chosen, quint64 generation) {
  const QPointer<AppState> self(this);
  const auto overtaken = [&] { return !self || generation != generation_; };
  // Busy from the stop to the end of the new start: nothing else may start or stop the tunnel in between.
  busy_ = true;
  announce({.connection = true});
  const auto release = [&] {
    busy_ = false;
    announce({.connection = true});
  };
  co_await stopTunnel();
  if (!self) co_return;
  for (int check = 0; check < timing_.settleChecks && !isIdle(vpnState_) && !overtaken(); ++check) {
    co_await QCoro::sleepFor(timing_.settleInterval);
    if (!self) co_return;
  }
  if (overtaken()) {
    release();
    co_return;
  }
  const quint64 toldBefore = toldCount_;
  co_await connectUnguarded(chosen, true);
  if (!self) co_return;
  // A move that failed is reported as that failure, which the connect has told.
  const bool failureTold = toldCount_ != toldBefore;
  if (!overtaken() && !failureTold && !isIdle(vpnState_)) tell(kSwitchedTo + chosen.name + QLatin1Char('.'));
  release();
}

void AppState::dismissSession() {
  lastSession_.reset();
  announce({.live = true});
}

}  // namespace velmor
