#pragma once
// The desktop tunnel controller: rewrites the engine's configuration, launches the relay clients
// and the tunnel engine, watches the engine and removes everything it created when the tunnel ends.

#include "core/relay_clients.h"
#include "core/vpn.h"

#include <QPointer>
#include <QProcess>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velmor {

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
  QList<ExitPaths> exitPaths() const override { return relays_.figures(); }

  // Rewrites the configuration document for the engine and starts one relay client per relay
  // entry. Needs the current start's temporary directory.
  QCoro::Task<QString> prepare(QString config);

  // The user sentence for an engine's collected error output.
  static QString friendly(const QString& errorOutput);

  const QString& engineDirectory() const { return engineDirectory_; }
  // The current start's temporary directory; empty when there is none.
  QString temporaryDirectory() const { return temporaryDirectory_.value_or(QString()); }

  void setRelayStartupLimit(std::chrono::milliseconds limit) { relays_.setStartupLimit(limit); }
  // How long a stopped process may take to exit before it is killed outright.
  void setStopGrace(std::chrono::milliseconds grace) {
    stopGrace_ = grace;
    relays_.setGrace(grace);
  }
  // How long a relay client may go without a line or an answer before its paths count as stalled.
  void setRelayStallAfter(std::chrono::milliseconds after) { relays_.setStallAfter(after); }

  // Creates the start's temporary directory (owner-only), marked with this process's id.
  // Public so prepare can be driven alone.
  void createTemporaryDirectory();

  static constexpr std::chrono::milliseconds confirmation{1500};

 private:
  struct EngineRun;

  QCoro::Task<> cleanup();
  void emitState(VpnState state, std::optional<QString> message = std::nullopt);
  static quint16 freeUdpPort();

  // The start's steps: the temporary directory, the prepared configuration, the engine running.
  QCoro::Task<QPointer<QProcess>> launchEngine(QString config);
  // Creates the engine's process for the configuration file and registers it as this start's.
  QProcess* spawnEngine(const QString& configPath, const QString& directory);
  // Starts the relay client of one entry and points its outbound at it; its paths get a bypass.
  QCoro::Task<> launchRelay(const nlohmann::ordered_json& entry, std::vector<std::string> paths,
                            nlohmann::ordered_json& outbounds);
  void onEngineExit(QProcess* process);
  // A relay client of the running tunnel ended without a stop: the tunnel ends with it.
  void onRelayExit();
  // Sends the termination request; the process is killed when it outlives the grace period.
  void endProcess(QProcess* process);
  void shutdownNow();
  QString temporaryRoot() const;

  QString engineDirectory_;
  std::chrono::milliseconds stopGrace_{5000};
  std::shared_ptr<EngineRun> engine_;
  RelayClients relays_;
  bool stopping_ = false;
  // A relay client of the start under way ended before its engine ran.
  bool lostRelay_ = false;
  std::optional<QString> temporaryDirectory_;
  QString temporaryRoot_;
  // Directories of ended starts, removed once their processes have exited.
  std::vector<QString> endingDirectories_;
};

}  // namespace velmor
