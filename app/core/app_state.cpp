/*
 * Runs start-up, sign-in, profile refresh and sign-out as coroutines over the store, the backend
 * client and the tunnel controller. Operations change fields first and then call announce, which
 * emits the signals and raises a pending sentence. Because other work, even this object's
 * destruction, can happen during a co_await, steps re-check a QPointer before touching members.
 * Two counters mark overtaken work: generation_ for an exit switch, profileSerial_ for whatever
 * was begun under an earlier profile. busy_ keeps sign-in and tunnel operations from overlapping.
 */
#include "core/app_state.h"

#include "core/ping.h"
#include "core/signal_wait.h"
#include "core/user_messages.h"
#include "core/windows_vpn.h"

#include <QPointer>

#include <utility>

namespace velmor {

namespace {

const QString kRefreshFailed = QStringLiteral("به‌روزرسانی انجام نشد. کمی بعد دوباره امتحان کن.");

// These are storage keys: after a rename, values already saved are no longer found and the
// defaults apply.
const QString kAntiLagPref = QStringLiteral("anti_lag");
const QString kAutoSwitchPref = QStringLiteral("auto_switch");

}  // namespace

AppState::AppState(std::unique_ptr<ApiClient> api, std::unique_ptr<SecureStore> store,
                   std::unique_ptr<VpnBridge> vpn, Clock clock, QObject* parent)
    : QObject(parent),
      api_(std::move(api)),
      store_(std::move(store)),
      vpn_(std::move(vpn)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      probe_([](QString host, int port) { return tcpPing(std::move(host), port, 1, std::chrono::seconds(2)); }),
      regionPing_([](QString host, int port) { return tcpPing(std::move(host), port); }) {}

AppState::~AppState() {
  // The controller may outlive this object's members for a moment while it shuts down.
  if (vpn_) QObject::disconnect(vpn_.get(), nullptr, this, nullptr);
  if (liveTimer_) liveTimer_->stop();
  if (staleCheck_) staleCheck_->stop();
}

std::unique_ptr<AppState> AppState::create(std::shared_ptr<KeyValueStore> store, ApiSettings api, QObject* parent) {
  return std::make_unique<AppState>(std::make_unique<ApiClient>(std::move(api)),
                                    std::make_unique<SecureStore>(std::move(store)), std::make_unique<WindowsVpn>(),
                                    Clock{}, parent);
}

void AppState::announce(Concerns concerns) {
  const QPointer<AppState> self(this);
  // A listener may end the state; nothing is emitted after that.
  const auto emitIf = [&](bool concerned, void (AppState::*signal)()) {
    if (self && concerned) (this->*signal)();
  };
  emitIf(concerns.account, &AppState::accountChanged);
  emitIf(concerns.connection, &AppState::connectionChanged);
  emitIf(concerns.live, &AppState::liveChanged);
  emitIf(concerns.pings, &AppState::pingsChanged);
  if (!self) return;
  // The sentence is taken out before it is emitted, so a listener that causes another announce
  // does not raise it twice.
  if (std::optional<QString> sentence = std::exchange(dueMessage_, std::nullopt)) {
    emit messageRaised(*sentence);
    if (!self) return;
  }
  emit changed();
}

// Emits nothing itself; the caller has to announce afterwards.
void AppState::tell(QString sentence) {
  dueMessage_ = std::move(sentence);
  ++toldCount_;
}

QCoro::Task<> AppState::init() {
  co_await loadPrefs();
  // The checks here and on the timer keep a second init from subscribing or starting the timer
  // twice.
  if (!vpnSubscription_) vpnSubscription_ = vpn_->subscribe(this, [this](const VpnEvent& e) { onVpnState(e); });
  vpn_->removeLeftovers();
  if (!staleCheck_) {
    staleCheck_ = std::make_unique<QTimer>();
    staleCheck_->setInterval(timing_.staleCheckPeriod);
    QObject::connect(staleCheck_.get(), &QTimer::timeout, this, [this] { refreshIfStale(); });
    staleCheck_->start();
  }
  bool restored = true;
  try {
    co_await restore();
  } catch (...) {
    restored = false;
  }
  // C++ allows no co_await inside a catch block, so the failure is carried out in a flag and the
  // clean-up runs here. A restore that fails ends signed out with the account entries cleared, as
  // far as the store allows.
  if (restored) co_return;
  try {
    co_await store_->clearAccount();
  } catch (...) {
  }
  authStatus_ = AuthStatus::signedOut;
  announce({.account = true});
}

QCoro::Task<> AppState::loadPrefs() {
  std::optional<QString> antiLag;
  std::optional<QString> autoSwitch;
  try {
    // Both values are read before either is applied, so a failure at the second leaves both
    // defaults in place.
    antiLag = co_await store_->pref(kAntiLagPref);
    autoSwitch = co_await store_->pref(kAutoSwitchPref);
  } catch (...) {
    co_return;
  }
  if (antiLag) antiLag_ = *antiLag == QLatin1String("1");
  if (autoSwitch) autoSwitch_ = *autoSwitch == QLatin1String("1");
}

void AppState::savePref(const QString& name, bool value) {
  // Fire and forget: a dropped task keeps running, and its failure is dropped with it.
  [](SecureStore& store, QString key, QString text) -> QCoro::Task<> {
    // Key and text are parameters rather than captures: a coroutine keeps its parameters in its
    // frame, while captures would die with the temporary lambda at the end of the statement.
    try {
      co_await store.savePref(std::move(key), std::move(text));
    } catch (...) {
    }
  }(*store_, name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void AppState::setAntiLag(bool value) {
  if (!isIdle(vpnState_) || value == antiLag_) return;
  antiLag_ = value;
  savePref(kAntiLagPref, value);
  announce({.connection = true});
}

void AppState::setAutoSwitch(bool value) {
  if (value == autoSwitch_) return;
  autoSwitch_ = value;
  savePref(kAutoSwitchPref, value);
  announce({.connection = true});
}

// A stored session alone is enough to count as signed in. The stored profile fills the screens
// until refresh() brings a current one, and an unreadable one merely leaves the profile empty; a
// session the backend refuses is signed out by that refresh.
QCoro::Task<> AppState::restore() {
  const std::optional<QString> session = co_await store_->session();
  if (!session) {
    authStatus_ = AuthStatus::signedOut;
    announce({.account = true});
    co_return;
  }
  const std::optional<QString> stored = co_await store_->profile();
  if (stored) {
    ++profileSerial_;
    profile_.reset();
    try {
      const Json json = Json::parse(stored->toStdString());
      if (json.is_object()) profile_ = Profile::fromJson(json);
    } catch (...) {
    }
  }
  authStatus_ = AuthStatus::signedIn;
  announce({.account = true});
  co_await refresh();
}

QCoro::Task<> AppState::login(QString code) {
  if (busy_) co_return;
  ++generation_;
  busy_ = true;
  // Drops a sentence left from earlier, which the announce below would otherwise raise during the
  // new attempt.
  dueMessage_.reset();
  announce({.account = true, .connection = true});
  const QPointer<AppState> self(this);
  try {
    const QString deviceId = co_await store_->deviceId();
    const QString session = co_await api_->login(std::move(code), deviceId);
    co_await store_->saveSession(session);
    Profile profile = co_await api_->profile(session);
    if (!self) co_return;
    refreshedAt_ = now();
    co_await setProfile(std::move(profile));
    if (!self) co_return;
    authStatus_ = AuthStatus::signedIn;
    // Not awaited, so the sign-in finishes without waiting for the pings.
    measurePings();
  } catch (const ApiException& e) {
    if (!self) co_return;
    tell(e.message());
  } catch (...) {
    if (!self) co_return;
    tell(messages::loginFailed);
  }
  busy_ = false;
  announce({.account = true, .connection = true});
}

QCoro::Task<> AppState::refresh() {
  if (refreshing_) co_return;
  refreshing_ = true;
  // Set at the start, so a failed refresh also counts and the periodic check does not retry at
  // once.
  refreshedAt_ = now();
  announce({.account = true});
  const QPointer<AppState> self(this);
  // A sign-out or a sign-in while the request is out makes its answer someone else's.
  const quint64 profileSerial = profileSerial_;
  std::optional<QString> rejected;  // the message of a session the backend refused
  try {
    const std::optional<QString> session = co_await store_->session();
    if (session) {
      Profile profile = co_await api_->profile(*session);
      if (self && profileSerial == profileSerial_) {
        co_await setProfile(std::move(profile));
        if (self) measurePings();
      }
    }
  } catch (const ApiException& e) {
    if (self && profileSerial == profileSerial_) {
      if (e.sessionInvalid()) {
        rejected = e.message();
      } else {
        tell(e.message());
      }
    }
  } catch (...) {
    if (self && profileSerial == profileSerial_) tell(kRefreshFailed);
  }
  if (!self) co_return;
  // Handled outside the catch block because it has to await. endTunnelForSignOut leaves busy_ set,
  // so it is cleared here, and the reason is told last so that the final announce raises it
  // together with the signed-out state.
  if (rejected) {
    co_await endTunnelForSignOut();
    if (!self) co_return;
    co_await signOutLocal();
    if (!self) co_return;
    busy_ = false;
    tell(*rejected);
  }
  refreshing_ = false;
  announce({.account = true, .connection = true, .pings = true});
}

void AppState::refreshIfStale() {
  if (authStatus_ != AuthStatus::signedIn || refreshing_ || signingOut_) return;
  // With the one-hour interval, a refresh begun 59 minutes ago is left alone and one begun 60
  // minutes ago is repeated. No recorded refresh counts as due.
  if (refreshedAt_ && now() - *refreshedAt_ < profileRefreshInterval) return;
  refresh();
}

QCoro::Task<> AppState::logout() {
  if (signingOut_) co_return;
  signingOut_ = true;
  announce({.account = true});
  const QPointer<AppState> self(this);
  co_await endTunnelForSignOut();
  if (!self) co_return;
  std::optional<QString> session;
  try {
    // Read before signOutLocal clears the store, since the backend call needs it.
    session = co_await store_->session();
  } catch (...) {
    // An unreadable store is no reason to stay signed in.
  }
  if (!self) co_return;
  // The backend is told, but given only a moment: past it the request is given up and the sign-out
  // completes here; the server's session then lapses by itself. The call itself never fails.
  if (session) co_await api_->logout(*session, timing_.signOutGrace);
  if (!self) co_return;
  co_await signOutLocal();
  if (!self) co_return;
  busy_ = false;
  signingOut_ = false;
  announce({.account = true, .connection = true, .pings = true});
}

QCoro::Task<> AppState::endTunnelForSignOut() {
  ++generation_;  // ends a switch in progress at its next check
  const QPointer<AppState> self(this);
  // A start or stop under way finishes first, so that the stop below never overlaps it.
  while (busy_) {
    // connectionChanged also fires for changes that leave busy_ set, such as a preference, hence
    // the loop. No suspension lies between the last check and setting busy_, so no other operation
    // can slip in.
    co_await SignalWait(this, &AppState::connectionChanged);
    if (!self) co_return;
  }
  busy_ = true;
  announce({.account = true, .connection = true});
  co_await stopTunnel();
}

QCoro::Task<> AppState::signOutLocal() {
  const QPointer<AppState> self(this);
  try {
    co_await store_->clearAccount();
  } catch (...) {
    // Signed out all the same; the entries left behind are refused at the next start's refresh.
  }
  if (!self) co_return;
  // Bumped even though no new profile follows, so that a refresh still waiting for its answer
  // cannot bring the account back.
  ++profileSerial_;
  profile_.reset();
  pings_.clear();
  measuring_ = false;
  regionChoice_ = QStringLiteral("auto");
  pinnedServerId_.reset();
  routeResults_.clear();
  authStatus_ = AuthStatus::signedOut;
}

// Memory is updated before the save, and a failed save is thrown to the caller with the new
// profile already in place.
QCoro::Task<> AppState::setProfile(Profile profile) {
  ++profileSerial_;
  profile_ = std::move(profile);
  // A measurement of the replaced profile writes nothing; the new profile's may start at once.
  measuring_ = false;
  co_await store_->saveProfile(QString::fromStdString(profile_->toJson().dump()));
}

}  // namespace velmor
