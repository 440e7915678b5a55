#pragma once
// A tunnel controller that runs nothing: every call follows a script, publishes the scripted state
// events (queued, like the real controller) and is recorded. For tests and for demos of the screens.

#include "core/vpn.h"

#include <QList>
#include <QString>

#include <chrono>
#include <deque>
#include <optional>

namespace velmor {

class FakeVpnBridge : public VpnBridge {
  Q_OBJECT
 public:
  // One event, published `delay` after the previous step of the same script.
  struct Step {
    std::chrono::milliseconds delay{0};
    VpnEvent event;
  };

  struct StartScript {
    enum class Outcome { started, refused, platformError, otherFailure };
    Outcome outcome = Outcome::started;
    QString errorCode;     // platformError
    QString errorMessage;  // platformError, otherFailure
    // Published from the moment of the call, also when the start fails (the real controller
    // publishes `connecting` before it can fail).
    QList<Step> events;
    // How long the call takes before it completes.
    std::chrono::milliseconds duration{0};
  };

  struct StopScript {
    bool fail = false;  // throws after publishing
    QList<Step> events;
  };

  explicit FakeVpnBridge(QObject* parent = nullptr);

  // Like the real controller: `connecting` at once, `connected` after `delay`.
  static StartScript connects(std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  static StartScript refuses();
  static StartScript throwsPlatformError(QString code, QString message);
  static StartScript throwsOther(QString what = QStringLiteral("fake failure"));

  // Scripts for the next calls, in order; once they are used up, the defaults apply: a start
  // connects at once; a stop publishes what the real controller would (`disconnecting` and
  // `disconnected` while a tunnel is up, `disconnected` otherwise, nothing when quiet).
  // Like the real controller, whose quiet stop waits for the older engine's exit, a start or a
  // quiet stop that comes while an earlier stop's events are still due waits for them: the late
  // `disconnected` is published first.
  void queueStart(StartScript script) { starts_.push_back(std::move(script)); }
  void queueStop(StopScript script) { stops_.push_back(std::move(script)); }
  void setDefaultStart(StartScript script) { defaultStart_ = std::move(script); }
  // Delay between `disconnecting` and `disconnected` in the default stop (the engine's exit).
  void setStopDelay(std::chrono::milliseconds delay) { stopDelay_ = delay; }
  void setStats(std::optional<VpnStats> stats) { stats_ = stats; }
  // What the relay clients report from now on, told at once.
  void setExitPaths(QList<ExitPaths> exits) {
    exitPaths_ = std::move(exits);
    emit exitPathsChanged();
  }
  QList<ExitPaths> exitPaths() const override { return exitPaths_; }

  // Publishes an event now, the way a tunnel that ends by itself does. Pending scripted events
  // are dropped.
  void emitState(VpnState state, std::optional<QString> message = std::nullopt);

  QCoro::Task<bool> start(QString config) override;
  QCoro::Task<> stop(bool quiet = false) override;
  QCoro::Task<std::optional<VpnStats>> stats() override;

  // What was asked of it.
  const QList<QString>& startConfigs() const { return startConfigs_; }
  const QList<bool>& stopCalls() const { return stopCalls_; }  // the `quiet` argument of each
  int statsCalls() const { return statsCalls_; }
  // True between a published `connecting`/`connected` and the next idle event.
  bool tunnelUp() const { return up_; }

 signals:
  void stopSettled();

 private:
  QList<ExitPaths> exitPaths_;
  void run(QList<Step> steps, quint64 generation);
  void send(const VpnEvent& event);
  quint64 nextGeneration();
  // Completes once no earlier stop's events are still due.
  QCoro::Task<> stopFinished();

  std::deque<StartScript> starts_;
  std::deque<StopScript> stops_;
  StartScript defaultStart_ = connects();
  std::chrono::milliseconds stopDelay_{0};
  std::optional<VpnStats> stats_;
  QList<QString> startConfigs_;
  QList<bool> stopCalls_;
  int statsCalls_ = 0;
  bool up_ = false;
  // Bumped by every call, so a script still running from an earlier call stops publishing.
  quint64 generation_ = 0;
  // The generation of a stop whose events are still due; 0 when none is.
  quint64 stopDue_ = 0;
};

}  // namespace velmor
