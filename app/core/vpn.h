#pragma once
// The vocabulary between the application state and the tunnel controller.

#include "core/exit_paths.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace velmor {

// Order matters: the status line picks its texts by index.
enum class VpnState { disconnected, connecting, connected, disconnecting, error };

// Connection settings may change and route tests may run only in an idle state.
constexpr bool isIdle(VpnState s) { return s == VpnState::disconnected || s == VpnState::error; }
constexpr bool isBusy(VpnState s) { return s == VpnState::connecting || s == VpnState::disconnecting; }

// "VpnState.connected" and so on; for logs only.
QString toString(VpnState s);

struct VpnEvent {
  VpnState state = VpnState::disconnected;
  std::optional<QString> message;  // only ever present with VpnState::error

  friend bool operator==(const VpnEvent&, const VpnEvent&) = default;
};

// Traffic counters a bridge may report; the desktop controller has none.
struct VpnStats {
  quint64 uploadBytes = 0;
  quint64 downloadBytes = 0;
};

// A failure of the tunnel controller that the user has to see: a short code ("engine", "relay")
// and the ready Persian sentence.
class PlatformError : public std::runtime_error {
 public:
  PlatformError(QString code, QString userMessage)
      : std::runtime_error(code.toStdString()), code_(std::move(code)), message_(std::move(userMessage)) {}
  const QString& code() const { return code_; }
  const QString& userMessage() const { return message_; }

 private:
  QString code_;
  QString message_;
};

// The tunnel controller seen by the application state. `publish` delivers each event later on the
// event loop, in publication order, so listeners never run inside the publisher. A listener added
// with `subscribe` receives only the events published after it subscribed.
class VpnBridge : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~VpnBridge() override = default;

  // True: started, the outcome follows through stateChanged. False: the platform refused.
  virtual QCoro::Task<bool> start(QString config) = 0;
  // Quiet stops publish neither `disconnecting` nor `disconnected`.
  virtual QCoro::Task<> stop(bool quiet = false) = 0;
  virtual QCoro::Task<std::optional<VpnStats>> stats() = 0;
  // Removes what an earlier run of the application left behind when it died; run once at start-up.
  virtual void removeLeftovers() {}
  // What the anti-lag relay clients of the running tunnel last said of their paths, one entry per
  // exit; empty without anti-lag. Changes are told by exitPathsChanged.
  virtual QList<ExitPaths> exitPaths() const { return {}; }

  // Runs `listener` for every event published from now on, while `context` lives. An event that
  // was published before and is still on its way is not handed to it.
  QMetaObject::Connection subscribe(const QObject* context, std::function<void(const VpnEvent&)> listener);

 signals:
  void stateChanged(velmor::VpnEvent event);
  void exitPathsChanged();

 protected:
  void publish(VpnEvent event);

 private:
  quint64 published_ = 0;
  quint64 delivered_ = 0;
};

}  // namespace velmor

Q_DECLARE_METATYPE(velmor::VpnEvent)
