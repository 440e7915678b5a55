#pragma once
// The relay clients of the running tunnel, one per anti-lag exit: started, announced, read and
// ended here. Each reports its paths' figures on standard output; a client whose lines stop, or
// whose paths bring no answer while the engine sends, is marked stalled.

#include "core/exit_paths.h"
#include "core/relay_stats_line.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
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

class RelayClients : public QObject {
  Q_OBJECT
 public:
  using Clock = std::chrono::steady_clock;

  // One relay client to start: the exit's tag, its paths, the key file, the local port.
  struct Launch {
    QString exit;
    QStringList paths;
    QString keyPath;
    quint16 port = 0;
  };

  // Seconds between two lines of figures from each client.
  static constexpr int statsSeconds = 1;

  explicit RelayClients(QObject* parent = nullptr);
  ~RelayClients() override;

  void setProgram(QString program) { program_ = std::move(program); }
  void setStartupLimit(std::chrono::milliseconds limit) { startupLimit_ = limit; }
  void setGrace(std::chrono::milliseconds grace) { grace_ = grace; }
  // How long a client may stay without a line, or without an answer while the engine sends, before
  // it counts as stalled.
  void setStallAfter(std::chrono::milliseconds after) { stallAfter_ = after; }

  // Starts a client in `workingDirectory` and waits for its ready line; the key file is removed
  // once it has been read. After each wait `checkpoint` runs and may throw to abandon the start
  // (the client stays registered and goes with the next retire). Throws ProcessStartError when the
  // program does not start and RelayFailed when it does not announce itself.
  QCoro::Task<> launch(Launch launch, QString workingDirectory, std::function<void()> checkpoint);

  // Takes every client off the tunnel: each is ended, and deleted once it has exited.
  void retire();
  // Completes once every retired client has exited.
  QCoro::Task<> awaitEnded();
  // Every client process, current and retired, for an immediate shutdown.
  std::vector<QPointer<QProcess>> processes() const;
  // The current clients' latest figures, in start order; a client without a line yet has no paths.
  QList<ExitPaths> figures() const;

 signals:
  // A current client ended without being retired.
  void lost();
  // A line of figures arrived, or a client's stalled mark changed.
  void figuresChanged();

 private:
  struct Client;

  QCoro::Task<QString> firstLine(QProcess* process);
  // After its ready line: reads its figures and watches its end.
  void watch(Client& client);
  void read(Client& client);
  void checkStalls();

  QString program_;
  std::chrono::milliseconds startupLimit_{12000};
  std::chrono::milliseconds grace_{5000};
  std::chrono::milliseconds stallAfter_{5000};
  std::vector<std::unique_ptr<Client>> clients_;
  std::vector<QPointer<QProcess>> ending_;
  QTimer stallCheck_;
};

}  // namespace velmor
