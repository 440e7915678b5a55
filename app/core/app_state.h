#pragma once
// The client's one state object: everything the screens show and every operation the user asks for.
// Screens read it, call its operations and redraw when the concern they show announces a change;
// they never change a field. Every operation may be started and forgotten: none throws, a failure
// the user must see is told once by `messageRaised`, any other is dropped.
//
// One class over three files by concern: app_state.cpp (start-up, account, preferences),
// app_state_connection.cpp (connection control), app_state_live.cpp (pings, live session, switching).

#include "core/api.h"
#include "core/live_samples.h"
#include "core/models.h"
#include "core/route_test.h"
#include "core/secure_store.h"
#include "core/session_summary.h"
#include "core/vpn.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace velmor {

enum class AuthStatus { loading, signedOut, signedIn };

// One region's last measured ping; none when the region did not answer.
struct RegionPing {
  QString region;
  std::optional<int> ms;

  friend bool operator==(const RegionPing&, const RegionPing&) = default;
};

class AppState : public QObject {
  Q_OBJECT
 public:
  // A monotonic clock. Everything time-dependent in the state (connection time, session length,
  // the minimum time between automatic switches) reads this, so tests can step it, and a change of
  // the wall clock moves none of them.
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;
  // One reachability check of host:port: milliseconds, or none without an answer.
  using Probe = std::function<QCoro::Task<std::optional<int>>(QString host, int port)>;

  struct Timing {
    std::chrono::milliseconds tickPeriod{2000};
    // How the automatic switch waits for the old tunnel to go down before reconnecting.
    std::chrono::milliseconds settleInterval{200};
    int settleChecks = 25;
    // How long a sign-out gives the backend before it completes without its answer.
    std::chrono::milliseconds signOutGrace{backendSignOutGrace};
    // How often the profile is refreshed while signed in, the state's clock telling whether it is due.
    std::chrono::milliseconds staleCheckPeriod{profileRefreshInterval};
  };

  // The backend's session lapses by itself; a user who asked to leave does not wait for it longer.
  static constexpr std::chrono::seconds backendSignOutGrace{3};
  // Days left and expiry change by the day; an hour keeps them current without pressing the backend.
  static constexpr std::chrono::hours profileRefreshInterval{1};
  // The live graph's window: the theme reads it from here.
  static constexpr int maxLiveSamples = liveSampleCapacity;
  static constexpr int missesBeforeSwitch = 3;
  static constexpr std::chrono::seconds minSwitchInterval{60};
  static constexpr int candidatesPerSwitch = 3;
  static constexpr int unknownPing = 9999;

  // Construction does no input or output. A missing clock means the system's steady clock.
  AppState(std::unique_ptr<ApiClient> api, std::unique_ptr<SecureStore> store, std::unique_ptr<VpnBridge> vpn,
           Clock clock = {}, QObject* parent = nullptr);
  ~AppState() override;

  // The product's state over the store that whoever makes it hands in (the host's keychain): the
  // build's backend with `api`'s trust, the desktop tunnel controller and the system clock.
  static std::unique_ptr<AppState> create(std::shared_ptr<KeyValueStore> store, ApiSettings api = {},
                                          QObject* parent = nullptr);

  // ---- start-up, account, preferences
  QCoro::Task<> init();
  QCoro::Task<> login(QString code);
  QCoro::Task<> refresh();
  // Refreshes the profile when the last refresh is an hour old or more (the window came back to the
  // front, or the hourly check); otherwise, or when signed out, nothing.
  void refreshIfStale();
  QCoro::Task<> logout();
  // Saved in the secure store; anti-lag changes only while idle.
  void setAntiLag(bool value);
  void setAutoSwitch(bool value);

  // ---- connection control; connect and disconnect do nothing while busy, so that no start and
  // stop of the tunnel ever overlap, and each ends an automatic switch still probing
  QCoro::Task<> connect(std::optional<ServerNode> via = std::nullopt);
  QCoro::Task<> disconnect();
  QCoro::Task<> toggle();
  std::optional<ServerNode> serverFor(const QString& region, const std::optional<QString>& id) const;
  void setRegion(const QString& choice);
  void pinRoute(const ServerNode& server);
  void clearPinnedRoute();
  void saveRouteResults(QList<RouteResult> results);

  // ---- pings, live session
  QCoro::Task<> measurePings();
  QCoro::Task<> liveTick();
  void dismissSession();

  // ---- derived values, computed on every read
  QStringList regions() const;
  QString effectiveRegion() const;
  std::optional<ServerNode> pinnedServer() const;
  bool antiLagAvailable() const;
  // The ping of a region; none when it did not answer or was not measured.
  std::optional<int> pingOf(const QString& region) const;

  // ---- fields
  AuthStatus authStatus() const { return authStatus_; }
  const std::optional<Profile>& profile() const { return profile_; }
  VpnState vpnState() const { return vpnState_; }
  // When the tunnel became connected, on the state's clock; none unless connected.
  const std::optional<TimePoint>& connectedAt() const { return connectedAt_; }
  // How long the tunnel has been connected; none unless connected.
  std::optional<std::chrono::milliseconds> connectedFor() const;
  // A sign-in, sign-out, connect, disconnect or automatic exit switch is under way.
  bool busy() const { return busy_; }
  // A profile refresh is under way; a second one is not started meanwhile.
  bool refreshing() const { return refreshing_; }
  // A sign-out is under way (the tunnel is stopping or the backend is being told).
  bool signingOut() const { return signingOut_; }
  const QString& regionChoice() const { return regionChoice_; }
  // In region order.
  const QList<RegionPing>& pings() const { return pings_; }
  bool measuring() const { return measuring_; }
  bool antiLag() const { return antiLag_; }
  bool autoSwitch() const { return autoSwitch_; }
  const std::optional<ServerNode>& currentServer() const { return currentServer_; }
  // Oldest first; none marks a probe without answer.
  const QList<std::optional<int>>& liveSamples() const { return liveSamples_; }
  const std::optional<VpnStats>& stats() const { return stats_; }
  const std::optional<SessionSummary>& lastSession() const { return lastSession_; }
  // Anti-lag's paths per exit during the live session, as the relay clients last reported them;
  // empty without anti-lag and outside a live session.
  const QList<ExitPaths>& exitPaths() const { return exitPaths_; }
  const std::optional<QString>& pinnedServerId() const { return pinnedServerId_; }
  const QList<RouteResult>& routeResults() const { return routeResults_; }

  // The state's own time; screens that show elapsed time use it too.
  TimePoint now() const { return clock_(); }

 signals:
  // One signal per concern, emitted after the change; a listener re-reads only the fields of its
  // concern. A change of several concerns emits each of them once, in this order.
  // authStatus, profile, busy, refreshing, signingOut.
  void accountChanged();
  // vpnState, connectedAt, busy, currentServer, regionChoice, pinnedServerId, routeResults and the
  // preferences antiLag and autoSwitch.
  void connectionChanged();
  // liveSamples, stats, lastSession, exitPaths.
  void liveChanged();
  // pings, measuring.
  void pingsChanged();
  // A sentence for the user, to be shown once; emitted after the concerns' signals.
  void messageRaised(const QString& sentence);
  // After every change, last of all. The screens still listen to this alone until they move to the
  // concerns' signals; nothing in the core waits on it.
  void changed();

 private:
  friend class AppStateTuning;

  QCoro::Task<> restore();
  QCoro::Task<> loadPrefs();
  void savePref(const QString& name, bool value);
  QCoro::Task<> signOutLocal();
  QCoro::Task<> setProfile(Profile profile);
  // Ends any switch, waits for a start or stop under way, then stops the tunnel; leaves busy set.
  QCoro::Task<> endTunnelForSignOut();

  // connect's steps without its guard; with keepBusy, busy stays set for the caller (the switch).
  QCoro::Task<> connectUnguarded(std::optional<ServerNode> via, bool keepBusy);
  // What became of a start handed to the controller; a platform error may carry its sentence.
  struct StartOutcome {
    enum class Kind { started, refused, platformError, failed };
    Kind kind = Kind::failed;
    QString platformMessage;
  };
  // Builds the document for `via`, or for the user's choices, and hands it to the controller.
  QCoro::Task<StartOutcome> startTunnel(std::optional<ServerNode> via);
  // A start that did not happen: the state it leaves and the sentence it tells.
  void failStart(const StartOutcome& outcome);
  // The controller's stop, its failure ignored.
  QCoro::Task<> stopTunnel();

  void onVpnState(velmor::VpnEvent event);

  void startLive();
  void stopLive();
  void onExitPaths();
  QCoro::Task<> tick(ServerNode server);
  QCoro::Task<> switchExit();
  // The exits not tried yet in this session, in the order a switch tries them.
  QList<ServerNode> switchCandidates(const ServerNode& failed) const;
  // Probes the first few candidates in order; none when none answers or the switch is overtaken.
  QCoro::Task<std::optional<ServerNode>> firstAnswering(QList<ServerNode> candidates, quint64 generation);
  // Stops the tunnel, waits for it to settle and connects through `chosen`, busy throughout.
  QCoro::Task<> moveTo(ServerNode chosen, quint64 generation);

  // What a change concerns; announce takes them or-ed together.
  struct Concerns {
    bool account = false;
    bool connection = false;
    bool live = false;
    bool pings = false;
  };
  void announce(Concerns concerns);
  // The next announce raises `sentence`; a later one told before it replaces it.
  void tell(QString sentence);

  std::unique_ptr<ApiClient> api_;
  std::unique_ptr<SecureStore> store_;
  std::unique_ptr<VpnBridge> vpn_;
  QMetaObject::Connection vpnSubscription_;
  Clock clock_;
  Timing timing_;
  Probe probe_;
  Probe regionPing_;

  AuthStatus authStatus_ = AuthStatus::loading;
  std::optional<Profile> profile_;
  VpnState vpnState_ = VpnState::disconnected;
  std::optional<TimePoint> connectedAt_;
  // The sentence told since the last announce.
  std::optional<QString> dueMessage_;
  // How many sentences have been told, so that a step can see whether one told it something.
  quint64 toldCount_ = 0;
  bool busy_ = false;
  bool refreshing_ = false;
  bool signingOut_ = false;
  // When the last refresh began (or the sign-in that fetched the profile), on the state's clock.
  std::optional<TimePoint> refreshedAt_;
  std::unique_ptr<QTimer> staleCheck_;
  // Bumped by whatever ends an automatic switch in progress: sign-in, sign-out, a rejected session,
  // the user's own connect or disconnect.
  quint64 generation_ = 0;
  // Bumped whenever the profile is set or removed; work begun for an earlier profile writes nothing.
  quint64 profileSerial_ = 0;
  // A start was handed to the controller and its `connecting` has not arrived yet.
  bool startPending_ = false;
  QString regionChoice_ = QStringLiteral("auto");
  QList<RegionPing> pings_;
  bool measuring_ = false;
  // A round of region pings is out; `measuring` may already be false when its profile is gone.
  bool pingRoundOut_ = false;
  bool antiLag_ = true;
  bool autoSwitch_ = true;
  std::optional<ServerNode> currentServer_;
  QList<std::optional<int>> liveSamples_;
  std::optional<VpnStats> stats_;
  std::optional<SessionSummary> lastSession_;
  // The whole live session's figures; `liveSamples` keeps only the graph's window of it.
  SessionTotals sessionTotals_;
  QList<ExitPaths> exitPaths_;
  QMetaObject::Connection exitPathsSubscription_;
  std::unique_ptr<QTimer> liveTimer_;
  int tickCount_ = 0;
  int missCount_ = 0;
  std::optional<TimePoint> lastSwitchAt_;
  QSet<QString> triedServerIds_;
  bool ticking_ = false;
  std::optional<QString> pinnedServerId_;
  QList<RouteResult> routeResults_;
};

// What tests and demos adjust on a state, before its init: the live probe (default: one TCP
// connect, 2-second limit), the region ping (default: three TCP connects, 3 seconds each, median)
// and the timing; and what they read of it beyond the screens' face: the collaborators the state
// owns and the live session's counters. Kept apart from AppState's own interface,
// which is what the screens read and call.
class AppStateTuning {
 public:
  explicit AppStateTuning(AppState& state) : state_(state) {}

  ApiClient& api() const { return *state_.api_; }
  SecureStore& store() const { return *state_.store_; }
  VpnBridge& vpn() const { return *state_.vpn_; }

  const AppState::Probe& probe() const { return state_.probe_; }
  void setProbe(AppState::Probe probe) { state_.probe_ = std::move(probe); }
  void setRegionPing(AppState::Probe ping) { state_.regionPing_ = std::move(ping); }
  const AppState::Timing& timing() const { return state_.timing_; }
  void setTiming(AppState::Timing timing) { state_.timing_ = timing; }

  // The live session's inner workings. Running exactly while the live session lasts.
  const QTimer* liveTimer() const { return state_.liveTimer_.get(); }
  int tickCount() const { return state_.tickCount_; }
  int missCount() const { return state_.missCount_; }
  const std::optional<AppState::TimePoint>& lastSwitchAt() const { return state_.lastSwitchAt_; }
  const QSet<QString>& triedServerIds() const { return state_.triedServerIds_; }
  bool ticking() const { return state_.ticking_; }

 private:
  AppState& state_;
};

}  // namespace velmor
