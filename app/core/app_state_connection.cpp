#include "core/app_state.h"

#include "core/singbox_config.h"
#include "core/user_messages.h"

#include <QMetaObject>
#include <QPointer>

#include <coroutine>

namespace velmor {

namespace {

const QString kNoProfile = QStringLiteral("اطلاعات اشتراک هنوز نرسیده. صفحه رو بکش پایین تا به‌روز بشه.");
const QString kNoServers = QStringLiteral("هنوز سروری برای اشتراکت فعال نشده. به پشتیبانی پیام بده.");
const QString kVpnRefused = QStringLiteral("برای اتصال باید اجازه‌ی VPN رو بدی.");

const QString kAuto = QStringLiteral("auto");

// Resumes the coroutine after every event already posted to this thread (posted events are
// delivered in order). Never resumes when `context` is gone first.
struct AfterPostedEvents {
  QObject* context;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiting) const {
    QMetaObject::invokeMethod(context, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
  }
  void await_resume() const noexcept {}
};

}  // namespace

QStringList AppState::regions() const {
  QStringList result;
  if (!profile_) return result;
  for (const ServerNode& s : profile_->servers) {
    if (!result.contains(s.region)) result.append(s.region);
  }
  return result;
}

QString AppState::effectiveRegion() const {
  const QStringList all = regions();
  if (regionChoice_ != kAuto && all.contains(regionChoice_)) return regionChoice_;
  const RegionPing* best = nullptr;
  for (const RegionPing& p : pings_) {
    if (!p.ms || !all.contains(p.region)) continue;
    if (!best || *p.ms < *best->ms) best = &p;
  }
  if (best) return best->region;
  if (!all.isEmpty()) return all.first();
  return QStringLiteral("turkey");
}

std::optional<ServerNode> AppState::pinnedServer() const {
  if (!profile_ || !pinnedServerId_) return std::nullopt;
  for (const ServerNode& s : profile_->servers) {
    if (s.id == *pinnedServerId_) return s;
  }
  return std::nullopt;
}

bool AppState::antiLagAvailable() const {
  if (!profile_) return false;
  return std::any_of(profile_->servers.begin(), profile_->servers.end(),
                     [](const ServerNode& s) { return s.hasRelay(); });
}

std::optional<ServerNode> AppState::serverFor(const QString& region, const std::optional<QString>& id) const {
  if (!profile_ || profile_->servers.isEmpty()) return std::nullopt;
  const QList<ServerNode>& servers = profile_->servers;
  if (id) {
    for (const ServerNode& s : servers) {
      if (s.id == *id && s.region == region) return s;
    }
  }
  for (const ServerNode& s : servers) {
    if (s.region == region) return s;
  }
  return servers.first();
}

QCoro::Task<> AppState::connect(std::optional<ServerNode> via) {
  // A second start, or one overlapping a stop, would overlap the controller's start and stop.
  if (busy_) co_return;
  ++generation_;
  co_await connectUnguarded(std::move(via), false);
}

QCoro::Task<> AppState::connectUnguarded(std::optional<ServerNode> via, bool keepBusy) {
  if (!profile_) {
    tell(kNoProfile);
    announce({});
    co_return;
  }
  dueMessage_.reset();
  if (profile_->servers.isEmpty()) {
    tell(kNoServers);
    announce({});
    co_return;
  }

  busy_ = true;
  vpnState_ = VpnState::connecting;
  if (!via) triedServerIds_.clear();
  lastSession_.reset();
  announce({.connection = true, .live = true});

  // An automatic switch connects without a waiter; the state may be gone when the start ends.
  const QPointer<AppState> self(this);
  const StartOutcome outcome = co_await startTunnel(std::move(via));
  if (!self) co_return;
  // Whatever the controller published during the start lands first: the earlier tunnel's last
  // events, which are dropped, and this start's `connecting`. A failed start's outcome is final and
  // must come after that `connecting`, not before it.
  co_await AfterPostedEvents{this};
  startPending_ = false;
  if (outcome.kind != StartOutcome::Kind::started) failStart(outcome);
  busy_ = keepBusy;
  announce({.connection = true});
}

QCoro::Task<AppState::StartOutcome> AppState::startTunnel(std::optional<ServerNode> via) {
  // Nothing of `this` is touched after the controller's start: the state may be gone by then.
  try {
    const QString region = via ? via->region : effectiveRegion();
    std::optional<QString> serverId;
    if (via) {
      serverId = via->id;
    } else if (const auto pinned = pinnedServer()) {
      serverId = pinned->id;
    }
    currentServer_ = serverFor(region, serverId);
    SingboxConfig::Options options;
    // Only a fully automatic connect lets each game use its own region's exit.
    options.singleExit = via.has_value() || regionChoice_ != kAuto || pinnedServerId_.has_value();
    options.gamesOnly = false;
    options.multipath = antiLag_;
    options.serverId = serverId;
    const QString config = SingboxConfig::build(region, profile_->servers, options);
    startPending_ = true;
    const bool started = co_await vpn_->start(config);
    co_return StartOutcome{started ? StartOutcome::Kind::started : StartOutcome::Kind::refused, {}};
  } catch (const PlatformError& e) {
    co_return StartOutcome{StartOutcome::Kind::platformError, e.userMessage()};
  } catch (...) {
    co_return StartOutcome{StartOutcome::Kind::failed, {}};
  }
}

void AppState::failStart(const StartOutcome& outcome) {
  switch (outcome.kind) {
    case StartOutcome::Kind::refused:
      vpnState_ = VpnState::disconnected;
      tell(kVpnRefused);
      break;
    case StartOutcome::Kind::platformError:
      vpnState_ = VpnState::error;
      tell(outcome.platformMessage.isEmpty() ? messages::connectFailed : outcome.platformMessage);
      break;
    default:
      vpnState_ = VpnState::error;
      tell(messages::connectFailed);
      break;
  }
}

QCoro::Task<> AppState::disconnect() {
  if (busy_) co_return;
  ++generation_;
  busy_ = true;
  announce({.connection = true});
  const QPointer<AppState> self(this);
  co_await stopTunnel();
  if (!self) co_return;
  busy_ = false;
  announce({.connection = true});
}

QCoro::Task<> AppState::stopTunnel() {
  try {
    co_await vpn_->stop();
  } catch (...) {
    // The controller still reports the final state.
  }
}

QCoro::Task<> AppState::toggle() {
  if (busy_) co_return;
  switch (vpnState_) {
    case VpnState::connected:
    case VpnState::connecting:
      co_await disconnect();
      break;
    case VpnState::disconnected:
    case VpnState::error:
      co_await connect();
      break;
    case VpnState::disconnecting:
      break;
  }
}

void AppState::onVpnState(VpnEvent event) {
  if (startPending_) {
    // Until the controller announces the start it was given, what it publishes is the last word of
    // the tunnel before (an older engine that took its time to exit); it must not touch the new one.
    if (event.state != VpnState::connecting) return;
    startPending_ = false;
  }
  const VpnState previous = vpnState_;
  vpnState_ = event.state;
  const bool connected = event.state == VpnState::connected;
  if (connected && previous != VpnState::connected) {
    connectedAt_ = now();
    startLive();
  }
  if (!connected && previous == VpnState::connected) stopLive();
  if (!connected) connectedAt_.reset();
  if (isIdle(event.state)) currentServer_.reset();
  if (event.state == VpnState::error) tell(event.message.value_or(messages::connectionDropped));
  announce({.connection = true, .live = true});
}

std::optional<std::chrono::milliseconds> AppState::connectedFor() const {
  if (!connectedAt_) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(now() - *connectedAt_);
}

void AppState::setRegion(const QString& choice) {
  if (!isIdle(vpnState_)) return;
  if (choice != kAuto && !regions().contains(choice)) return;
  regionChoice_ = choice;
  announce({.connection = true});
}

void AppState::pinRoute(const ServerNode& server) {
  if (!isIdle(vpnState_) || !profile_) return;
  const bool known = std::any_of(profile_->servers.begin(), profile_->servers.end(),
                                 [&](const ServerNode& s) { return s.id == server.id; });
  if (!known) return;
  pinnedServerId_ = server.id;
  regionChoice_ = server.region;
  announce({.connection = true});
}

void AppState::clearPinnedRoute() {
  if (!isIdle(vpnState_) || !pinnedServerId_) return;
  pinnedServerId_.reset();
  regionChoice_ = kAuto;
  announce({.connection = true});
}

void AppState::saveRouteResults(QList<RouteResult> results) {
  routeResults_ = std::move(results);
  announce({.connection = true});
}

}  // namespace velmor
