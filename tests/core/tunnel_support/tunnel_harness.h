#pragma once
// Helpers for the tunnel controller's tests: real child processes on loopback, the controller's
// events, and checks that nothing is left behind.

#include "backend/await.h"
#include "core/vpn.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmor::test {

using namespace std::chrono_literals;

// Runs the event loop until `done` holds or the time is up; returns the last value of `done`.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms);
// Runs the event loop for a while.
void spin(std::chrono::milliseconds time);

// Ids of the live (not yet reaped, not zombie) children of this test process.
std::vector<int> childPids(const std::vector<int>& except = {});
// Ids of the live children of another process.
std::vector<int> childrenOf(int parent);
bool processAlive(int pid);
// The command line of a process, one element per argument.
QStringList commandLine(int pid);

// Every event a bridge publishes, in order.
class EventLog {
 public:
  explicit EventLog(VpnBridge& bridge);
  std::vector<VpnEvent> events;
  std::vector<VpnState> states() const;
  bool waitForCount(size_t n, std::chrono::milliseconds limit = 5000ms);
};

// A child program that announces itself with a first line on standard output.
class Child {
 public:
  Child(const QString& program, const QStringList& arguments);
  ~Child();
  const QString& readyLine() const { return ready_; }
  int pid() const { return int(process_->processId()); }
  // The last word of the ready line, "127.0.0.1:PORT".
  QString address() const;

 private:
  std::unique_ptr<QProcess> process_;
  QString ready_;
};

// A UDP echo behind a real relay server, both on loopback: what an anti-lag exit talks to.
class RelayBackend {
 public:
  RelayBackend();
  QString key;          // the relay key, as the profile carries it
  QString relayServer;  // "127.0.0.1:PORT" of the relay server
  std::vector<int> pids() const;

 private:
  QTemporaryDir dir_;
  std::unique_ptr<Child> echo_;
  std::unique_ptr<Child> server_;
};

// Sets the stand-in engine's behaviour for the processes started while it lives.
class EngineBehaviour {
 public:
  EngineBehaviour& exitAfter(std::chrono::milliseconds after, const QString& stderrText);
  EngineBehaviour& termDelay(std::chrono::milliseconds delay);  // negative: ignore SIGTERM
  EngineBehaviour& report(const QString& path);
  ~EngineBehaviour();

 private:
  void set(const char* name, const QString& value);
  std::vector<QByteArray> names_;
};

// Reads the stand-in engine's report; an empty object until it has written one.
nlohmann::json readReport(const QString& path);

// An engine folder assembled for one test: symlinks to the stand-in engine and the real relay,
// or a scripted relay, or either left out.
class EngineDir {
 public:
  enum class Relay { real, scripted, none };
  EngineDir(bool withEngine, Relay relay);
  QString path() const { return dir_.path(); }
  // Where the scripted relay writes what it saw, one set of files per process id.
  QString scriptOutput() const { return dir_.path() + "/seen"; }

 private:
  QTemporaryDir dir_;
};

// A document as the configuration builder writes it: one exit per entry of `regions` (the first is
// the main one), relays for those with `relayPaths`.
struct ExitSpec {
  QString region;
  QString host;
  QStringList relayPaths;
  QString relayKey;
};
QString builtConfig(const std::vector<ExitSpec>& exits, bool multipath);

// Every test works under a temporary root of its own and must leave it empty, with no child
// process of the test still running.
class TunnelTest : public ::testing::Test {
 protected:
  void TearDown() override;
  // No child process and no start directory left (waits a little for exits in flight).
  void expectClean(const std::vector<int>& except = {});
  QString root() const { return root_.path(); }
  // The per-start directories currently under the root.
  QStringList startDirectories() const;

 private:
  QTemporaryDir root_;
};

}  // namespace velmor::test
