#pragma once
// One visit of the route finder: the test's choices (location, depth, concurrency), the run under
// way and its progress, the ranking, and pinning a ranked exit as the next connect's route. Made
// from the state for each opening of the page; the ranking outlives it in the state, so a later
// finder starts from the last one. Tests and route changes only while the tunnel is idle.

#include "core/models.h"
#include "core/route_test.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velmor {

class AppState;

// The offered locations: every key of the servers' rtt lists, the known ones first in their fixed
// order, then the others in the order they first occur.
QStringList offeredLocations(const QList<ServerNode>& servers);

class RouteFinder : public QObject {
  Q_OBJECT
 public:
  static constexpr int concurrencies[] = {4, 8, 16, 32};
  static constexpr int defaultConcurrency = 8;

  // Without a probe the tester makes one TCP connect with a 2-second limit. The location starts as
  // the held ranking's, when it is still offered, else the first offered one.
  explicit RouteFinder(AppState& state, RouteTester::Probe probe = {}, QObject* parent = nullptr);
  ~RouteFinder() override;

  // ---- the choices; each is kept as it is while a test runs
  const std::optional<QString>& location() const { return location_; }
  TestDepth depth() const { return depth_; }
  int concurrency() const { return concurrency_; }
  void setLocation(const QString& key);
  void setDepth(TestDepth depth);
  void setConcurrency(int n);

  // ---- the test
  // Nothing while a test runs, without servers or while the tunnel is not idle. The ranking, also
  // a partial one after a stop, is shown and handed to the state to hold; a run still going when
  // the finder is closed is dropped.
  QCoro::Task<> run();
  // The run under way completes with what it measured so far.
  void stop();
  // Cancels a run under way and drops its outcome; the finder tells nothing more.
  void close();

  bool running() const { return running_; }
  // The share of the run's probes done, 0 to 1.
  double progress() const { return progress_; }
  // Best first: the last completed run's, or the state's held ranking before it.
  const QList<RouteResult>& results() const { return results_; }
  // The first of the ranking, when it has a total.
  std::optional<RouteResult> best() const;
  // The last run ended with an error of the probe rather than a ranking.
  bool failed() const { return failed_; }

  // ---- what the state decides
  // The profile's servers; none without a profile.
  QList<ServerNode> servers() const;
  QStringList locations() const { return offeredLocations(servers()); }
  // The tunnel is idle, so tests and route changes are allowed.
  bool idle() const;
  bool canStart() const { return idle() && !running_ && !servers().isEmpty(); }
  // A result may be pinned while idle and no test runs, when it has a ping and a toGame value.
  bool pinnable(const RouteResult& result) const;
  const std::optional<QString>& pinnedServerId() const;
  void pin(const RouteResult& result);
  // Back to automatic choice of the route.
  void unpin();

 signals:
  // After every change of the finder, and of the state's account or connection, which decide the
  // servers, idleness and the pinned route.
  void changed();

 private:
  AppState& state_;
  RouteTester::Probe probe_;
  std::unique_ptr<RouteTester> tester_;
  std::optional<QString> location_;
  TestDepth depth_ = TestDepth::quick;
  int concurrency_ = defaultConcurrency;
  bool running_ = false;
  double progress_ = 0;
  QList<RouteResult> results_;
  bool failed_ = false;
  bool closed_ = false;
};

}  // namespace velmor
