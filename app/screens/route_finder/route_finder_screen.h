#pragma once
// The route finder: tests every exit of the subscription against the game server's location,
// ranks them, and pins one as the route for the next connect (or goes back to automatic choice).
// A full page over the shell; tests and route changes only while the tunnel is idle.

#include "controls/chip.h"
#include "controls/progress_bar.h"
#include "screens/route_finder/result_row.h"
#include "controls/ui.h"
#include "core/route_test.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace velmor {

class AppState;
class FlowLayout;
class IconButton;

// The offered locations: every key of the servers' rtt lists, the known ones first in their fixed
// order, then the others in the order they first occur.
QStringList offeredLocations(const QList<ServerNode>& servers);

// "در حال تست… " and the share in whole per cent (halves away from zero), in Persian digits.
QString progressText(double progress);

// ---- Card: a panel with a title, its content and a footnote.
namespace routeFinder::detail {
class Card : public Panel {
  Q_OBJECT
 public:
  Card(const QString& title, QWidget* content, QWidget* parent = nullptr);
  TextLabel* footnote() const { return footnote_; }

 private:
  TextLabel* footnote_;
};
}  // namespace routeFinder::detail

class RouteFinderScreen : public QWidget {
  Q_OBJECT
 public:
  // Without a probe the tester uses one TCP connect with a 2-second limit.
  explicit RouteFinderScreen(AppState& state, RouteTester::Probe probe = {}, QWidget* parent = nullptr);
  ~RouteFinderScreen() override;

  // Closes the page: a running test is cancelled and its results dropped.
  void close();

  const std::optional<QString>& location() const { return location_; }
  TestDepth depth() const { return depth_; }
  int concurrency() const { return concurrency_; }
  bool running() const { return running_; }
  double progress() const { return progress_; }
  const QList<RouteResult>& results() const { return results_; }
  QStringList locations() const;

  QWidget* locationsCard() const { return locationsCard_; }
  QList<Chip*> locationChoices() const { return locationChoices_; }
  QList<Chip*> depthChoices() const { return depthChoices_; }
  QList<Chip*> concurrencyChoices() const { return concurrencyChoices_; }
  QWidget* noServersPanel() const { return noServers_; }
  GradientButton* startButton() const { return start_; }
  QPushButton* stopButton() const { return stop_; }
  TextLabel* progressLabel() const { return progressLabel_; }
  ProgressBar* progressBar() const { return progressBar_; }
  TextLabel* warning() const { return warning_; }
  QList<routeFinder::detail::ResultRow*> rows() const { return rows_; }
  QPushButton* autoButton() const { return auto_; }
  IconButton* backButton() const { return back_; }

 signals:
  void closed();

 protected:
  // Escape closes the page, as the back button does.
  void keyPressEvent(QKeyEvent* e) override;

 private:
  QList<ServerNode> subscriptionServers() const;
  QCoro::Task<> run();
  void stop();
  void sync();
  void syncLocations();
  void syncRows();
  bool idle() const;

  AppState& state_;
  RouteTester::Probe probe_;
  std::unique_ptr<RouteTester> tester_;
  std::optional<QString> location_;
  TestDepth depth_ = TestDepth::quick;
  int concurrency_ = 8;
  bool running_ = false;
  double progress_ = 0;
  QList<RouteResult> results_;
  bool closing_ = false;

  IconButton* back_;
  QWidget* noServers_;
  QWidget* serversPart_;
  QWidget* locationsCard_;
  QWidget* locationsHolder_;
  FlowLayout* locationsFlow_;
  QStringList shownLocations_;
  QList<Chip*> locationChoices_;
  routeFinder::detail::Card* depthCard_;
  QList<Chip*> depthChoices_;
  QList<Chip*> concurrencyChoices_;
  QWidget* progressPart_;
  ProgressBar* progressBar_;
  TextLabel* progressLabel_;
  QPushButton* stop_;
  GradientButton* start_;
  TextLabel* warning_;
  QWidget* resultsPart_;
  QVBoxLayout* rowsLayout_;
  QList<routeFinder::detail::ResultRow*> rows_;
  QString rowsKey_;
  int resultsSerial_ = 0;
  QPushButton* auto_;
};

}  // namespace velmor
