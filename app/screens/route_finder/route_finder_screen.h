#pragma once
// The route finder's page: shows a `RouteFinder` (the choices, the test under way, the ranking)
// and hands it the user's taps. A full page over the shell.

#include "controls/chip.h"
#include "controls/progress_bar.h"
#include "screens/route_finder/result_row.h"
#include "controls/ui.h"
#include "core/route_finder.h"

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

  const RouteFinder& routeFinder() const { return finder_; }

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
  void addHeader(QVBoxLayout* column);
  void addChoices(QVBoxLayout* part);
  void addProgress(QVBoxLayout* part);
  void addResults(QVBoxLayout* part);
  void sync();
  void syncLocations();
  void syncRows();

  RouteFinder finder_;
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
  // What the rows show: rebuilt only when it changes.
  struct RowsShown {
    QList<RouteResult> results;
    bool canPin = false;
    std::optional<QString> pinned;
    friend bool operator==(const RowsShown&, const RowsShown&) = default;
  };
  std::optional<RowsShown> rowsShown_;
  QPushButton* auto_;
};

}  // namespace velmor
