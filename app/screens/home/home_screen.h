#pragma once
// The first tab: the connect button and status line, the ping, server and subscription cards, the
// live or last-session card, the controls that shape the next connection, and the games strip.
// Pulling the page down past its top refreshes the profile and the pings.

#include <QList>
#include <QPoint>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace velmor {

class AntiLagSwitch;
class AppState;
class BestRouteButton;
class ConnectButton;
class GameCard;
class InfoCard;
class LiveCard;
class PingCard;
class RegionPicker;
class SessionCard;
class Spinner;
class StatusPill;
class StatusText;
class ToggleRow;
class TextLabel;

// ---- HomeScreen
class HomeScreen : public QWidget {
  Q_OBJECT
 public:
  // `openPage` shows a full page over the shell (the route finder).
  HomeScreen(AppState& state, std::function<void()> onOpenGames, std::function<void(QWidget*)> openPage,
             QWidget* parent = nullptr);

  ConnectButton* connectButton() const { return button_; }
  StatusText* statusText() const { return status_; }
  StatusPill* statusPill() const { return pill_; }
  PingCard* pingCard() const { return pingCard_; }
  InfoCard* serverCard() const { return serverCard_; }
  InfoCard* subscriptionCard() const { return subscriptionCard_; }
  LiveCard* liveCard() const { return liveCard_; }
  SessionCard* sessionCard() const { return sessionCard_; }
  RegionPicker* regionPicker() const { return picker_; }
  BestRouteButton* bestRouteButton() const { return bestRoute_; }
  AntiLagSwitch* antiLagSwitch() const { return antiLag_; }
  ToggleRow* autoSwitchRow() const { return autoSwitch_; }
  QList<GameCard*> gameCards() const { return gameCards_; }
  QPushButton* allGamesLink() const { return allGames_; }
  QScrollArea* scrollArea() const { return scroll_; }
  // Shown from a pull until the refresh it started (or found running) completes.
  Spinner* refreshIndicator() const { return indicator_; }
  bool pullRefreshing() const { return pullRefreshing_; }
  // What a pull does; a pull during a refresh starts nothing.
  void pull();
  // Opens the route finder, as the best-route button does.
  void openRouteFinder();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  // The page's parts, top to bottom.
  void addHeader(QVBoxLayout* column);
  void addStatus(QVBoxLayout* column);
  void addCards(QVBoxLayout* column);
  void addSessionSlot(QVBoxLayout* column);
  void addControls(QVBoxLayout* column);
  void addGames(QVBoxLayout* column);
  // Everything; then the pings alone, and the live or last-session card alone.
  void sync();
  void syncPings();
  void syncSession();
  // The region the status line and the cards speak of.
  QString shownRegion() const;
  void placeIndicator();
  // An upward wheel step at the top of the page.
  void wheelPull(int delta);

  AppState& state_;
  std::function<void()> onOpenGames_;
  std::function<void(QWidget*)> openPage_;
  QScrollArea* scroll_;
  QWidget* page_;
  StatusPill* pill_;
  ConnectButton* button_;
  StatusText* status_;
  PingCard* pingCard_;
  InfoCard* serverCard_;
  InfoCard* subscriptionCard_;
  QVBoxLayout* sessionSlot_;
  QWidget* sessionHolder_;
  LiveCard* liveCard_ = nullptr;
  SessionCard* sessionCard_ = nullptr;
  RegionPicker* picker_;
  BestRouteButton* bestRoute_;
  QWidget* antiLagHolder_;
  AntiLagSwitch* antiLag_;
  ToggleRow* autoSwitch_;
  QPushButton* allGames_;
  QList<GameCard*> gameCards_;
  QStringList gameRegions_;
  Spinner* indicator_;
  bool pullRefreshing_ = false;
  std::optional<QPoint> dragFrom_;
  bool dragPulled_ = false;
  // One wheel gesture: what it has pulled so far, whether it has pulled already, and the rest
  // that ends it.
  int wheelPulled_ = 0;
  bool wheelSpent_ = false;
  QTimer wheelRest_;
};

}  // namespace velmor
