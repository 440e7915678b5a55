#pragma once
// The desktop tunnel controller: rewrites the engine's configuration, launches the relay clients
// and the tunnel engine, watches the engine and removes everything it created when the tunnel ends.

#include "core/vpn.h"

#include <QPointer>
#include <QProcess>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace velmor {

// A relay client did not come up; carries the ready user sentence.
class RelayFailed : public std::runtime_error {
 public:
  explicit RelayFailed(QString userMessage)
      : std::runtime_error("relay client did not start"), message(std::move(userMessage)) {}
  QString message;
};

// A child program could not be started at all (missing or not executable).
class ProcessStartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class WindowsVpn : public VpnBridge {
  Q_OBJECT
 public:
  // The product's controller: the engine folder beside the running executable, the system's
  // temporary directory.
  explicit WindowsVpn(QObject* parent = nullptr);
  // For tests: any engine folder, any root for the per-start temporary directories
  // (an empty root means the system's temporary directory).
  WindowsVpn(QString engineDirectory, QString temporaryRoot, QObject* parent = nullptr);
  // Ends a running tunnel: the engine and every relay client are stopped before this returns.
  ~WindowsVpn() override;

  QCoro::Task<bool> start(QString config) override;
  QCoro::Task<> stop(bool quiet = false) override;
  QCoro::Task<std::optional<VpnStats>> stats() override;
  // An application that died left its start directories behind, each with the exits' credentials
  // in config.json: removes those of this user that no running instance holds.
  void removeLeftovers() override;

  // Rewrites the configuration document for the engine and starts one relay client per relay
  // entry. Needs the current start's temporary directory.
  QCoro::Task<QString> prepare(QString config);

  // The user sentence for an engine's collected error output.
  static QString friendly(const QString& errorOutput);

  const QString& engineDirectory() const { return engineDirectory_; }
  // The current start's temporary directory; empty when there is none.
  QString temporaryDirectory() const { return temporaryDirectory_.value_or(QString()); }

  void setRelayStartupLimit(std::chrono::milliseconds limit) { relayStartupLimit_ = limit; }
  // How long a stopped process may take to exit before it is killed outright.
  void setStopGrace(std::chrono::milliseconds grace) { stopGrace_ = grace; }

  // Creates the start's temporary directory (owner-only), marked with this process's id.
  // Public so prepare can be driven alone.
  void createTemporaryDirectory();

  static constexpr std::chrono::milliseconds confirmation{1500};

 private:
  struct EngineRun;

  QCoro::Task<> cleanup();
  void emitState(VpnState state, std::optional<QString> message = std::nullopt);
  static quint16 freeUdpPort();

  void onEngineExit(QProcess* process);
  // A relay client of the running tunnel ended without a stop: the tunnel ends with it.
  void onRelayExit(QProcess* relay);
  // Sends the termination request; the process is killed when it outlives the grace period.
  void endProcess(QProcess* process);
  // Takes the relay clients off the current start: each is ended, and deleted once it has exited.
  void retireRelays();
  // Completes once every retired relay client has exited (the engine has its own wait).
  QCoro::Task<> awaitEnded();
  QCoro::Task<QString> firstLine(QProcess* process);
  void shutdownNow();
  QString temporaryRoot() const;

  QString engineDirectory_;
  std::chrono::milliseconds relayStartupLimit_{12000};
  std::chrono::milliseconds stopGrace_{5000};
  std::shared_ptr<EngineRun> engine_;
  std::vector<QPointer<QProcess>> relays_;
  bool stopping_ = false;
  // A relay client of the start under way ended before its engine ran.
  bool lostRelay_ = false;
  std::optional<QString> temporaryDirectory_;
  QString temporaryRoot_;
  std::vector<QPointer<QProcess>> ending_;
  // Directories of ended starts, removed once their processes have exited.
  std::vector<QString> endingDirectories_;
};

}  // namespace velmor
