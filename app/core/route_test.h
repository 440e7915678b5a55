#pragma once
// Ranks the exit servers for one game-server location: many short TCP connects from this machine to
// every exit, plus the exit's own latency to the location, with jitter and lost probes punished.

#include "core/models.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmor {

// Order matters: the route finder offers the depths in this order.
enum class TestDepth { quick, standard, deep };

inline constexpr std::array<TestDepth, 3> allTestDepths{TestDepth::quick, TestDepth::standard,
                                                        TestDepth::deep};

// Probes per server: 8, 25 or 60.
int probes(TestDepth depth);
// The chip label and the footnote the route finder shows for a depth.
QString label(TestDepth depth);
QString hint(TestDepth depth);
// "TestDepth.quick" and so on.
QString toString(TestDepth depth);

// The outcome for one server. Immutable once built; every derived value is computed when asked.
class RouteResult {
 public:
  RouteResult() = default;
  RouteResult(ServerNode server, QList<int> samples, int attempts, std::optional<QString> location);

  const ServerNode& server() const { return server_; }
  // Connect times in milliseconds of the probes that got through, in completion order.
  const QList<int>& samples() const { return samples_; }
  // Probes carried out, whether they got through or not.
  int attempts() const { return attempts_; }
  // The location key the test ran for ("TR"); none when the profile offers no location.
  const std::optional<QString>& location() const { return location_; }

  // Median of the samples (upper middle for an even count); none without samples.
  std::optional<int> ping() const;
  // The exit's latency to the location: 0 without a location, none when the exit does not know it.
  std::optional<int> toGame() const;
  // ping + toGame; none when either is.
  std::optional<int> total() const;
  // Mean absolute difference of consecutive samples, rounded half away from zero; 0 below 2 samples.
  int jitter() const;
  // Share of attempts without a sample, 0 to 1; 1 when nothing was attempted.
  double loss() const;
  // total + 1.5 * jitter + 300 * loss, infinity without a total. Lower is better.
  double score() const;
  bool reachable() const { return !samples_.isEmpty(); }

  friend bool operator==(const RouteResult&, const RouteResult&) = default;

 private:
  ServerNode server_;
  QList<int> samples_;
  int attempts_ = 0;
  std::optional<QString> location_;
};

// One connect to host:port: the connect time in whole milliseconds, or none when it was refused,
// unreachable, not resolved or not made within `limit`. The connection is dropped at once.
QCoro::Task<std::optional<int>> tcpProbe(QString host, int port,
                                         std::chrono::milliseconds limit = std::chrono::seconds(2));

// The Persian name of a location key, or the key itself when it is not a known one.
QString locationName(const QString& key);
// The known location keys, in the order the route finder offers them.
const QStringList& knownLocations();

// Runs route tests with concurrent workers on the event loop. One tester belongs to one route
// finder; it must not run twice at the same time. Destroying a tester while it runs cancels the run,
// which still winds down by itself without reporting progress any more.
class RouteTester {
 public:
  using Probe = std::function<QCoro::Task<std::optional<int>>(QString host, int port)>;
  using Progress = std::function<void(double)>;
  // What a tester and its running runs share.
  struct Control {
    bool cancelled = false;
    bool destroyed = false;  // the progress callback may belong to the tester's owner
  };

  // Without a probe, `tcpProbe` with its 2-second limit.
  explicit RouteTester(Probe probe = {});
  ~RouteTester();
  RouteTester(const RouteTester&) = delete;
  RouteTester& operator=(const RouteTester&) = delete;

  // Probes every server `probes(depth)` times with at most `concurrency` probes in flight, reports
  // the completed share after every probe and completes with the results sorted by score (stable).
  // A probe error other than a failed connect fails the run once the probes in flight are done.
  QCoro::Task<QList<RouteResult>> run(QList<ServerNode> servers, TestDepth depth,
                                      std::optional<QString> location, Progress onProgress,
                                      int concurrency = 8);

  // Stops handing out probes; a running `run` completes with what it measured so far.
  void cancel();
  bool cancelled() const;

 private:
  Probe probe_;
  // Shared with running runs, so that a tester destroyed mid-run still stops them.
  std::shared_ptr<Control> control_;
};

}  // namespace velmor
