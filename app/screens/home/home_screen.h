#pragma once
// The first tab: the connect button and status line, the ping, server and subscription cards, the
// live or last-session card, the controls that shape the next connection, and the games strip.
// Pulling the page down past its top refreshes the profile and the pings.

#include "controls/gradient.h"
#include "controls/ui.h"
#include "core/vpn.h"

#include <QColor>
#include <QList>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace velmor {

class AppState;
class ConnectButton;
class GameCard;
class LiveCard;
class SessionCard;
class Spinner;
class Switch;
class StatusText;

// ---- StatusPill
struct StatusPillLook {
  QColor dot;
  bool glow = false;
  QString label;
};
StatusPillLook statusPillLook(VpnState state);

class StatusPill : public QWidget {
  Q_OBJECT
 public:
  explicit StatusPill(VpnState state, QWidget* parent = nullptr);
  void setState(VpnState state);
  StatusPillLook look() const { return statusPillLook(state_); }
  QVariantAnimation& change() { return change_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  VpnState state_;
  StatusPillLook from_;
  QVariantAnimation change_;
};

// ---- PingCard
struct PingCardLook {
  enum class Line { spinner, measure, ping } line = Line::measure;
  QString value;    // the ping in Persian digits, or "بسنج"
  QColor valueColor;
  QString caption;  // the band word, or "میلیثانیه"
  QColor captionColor;
  bool tappable = true;
};
PingCardLook pingCardLook(std::optional<int> ping, bool measuring);

class PingCard : public Panel {
  Q_OBJECT
 public:
  PingCard(std::optional<int> ping, bool measuring, std::function<void()> onMeasure, QWidget* parent = nullptr);
  void setInputs(std::optional<int> ping, bool measuring);
  PingCardLook look() const { return pingCardLook(ping_, measuring_); }
  TextLabel* valueLabel() const { return value_; }
  TextLabel* captionLabel() const { return caption_; }
  Spinner* spinner() const { return spinner_; }

 private:
  std::optional<int> ping_;
  bool measuring_;
  std::function<void()> onMeasure_;
  TextLabel* value_;
  TextLabel* caption_;
  Spinner* spinner_;
};

// ---- InfoCard
// A single line drawn at its style's size, or smaller (never larger) so that it fits the width.
class FitText : public QWidget {
  Q_OBJECT
 public:
  FitText(QString text, theme::TextStyle style, int height, QWidget* parent = nullptr);
  void setText(const QString& text);
  const QString& text() const { return text_; }
  // The scale the text is drawn at, for the current width.
  qreal fitScale() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  theme::TextStyle style_;
};

class InfoCard : public Panel {
  Q_OBJECT
 public:
  InfoCard(const QString& title, const QString& value, const QString& caption, QWidget* parent = nullptr);
  void setTexts(const QString& value, const QString& caption);
  FitText* value() const { return value_; }
  TextLabel* caption() const { return caption_; }

 private:
  FitText* value_;
  TextLabel* caption_;
};

// ---- RegionPicker
// The options: "auto" and the profile's regions; the selected one is the choice when it is among
// them, else "auto".
QStringList regionOptions(const AppState& state);
QString selectedRegionOption(const AppState& state);

class RegionPicker : public QWidget {
  Q_OBJECT
 public:
  explicit RegionPicker(AppState& state, QWidget* parent = nullptr);
  void sync();
  const QStringList& options() const { return options_; }
  QString selected() const;
  bool locked() const;
  // The drawn opacity (0.55 locked), and its 200 ms change.
  qreal opacity() const { return opacity_; }
  QVariantAnimation& lockAnimation() { return lock_; }
  QVariantAnimation& slideAnimation() { return slide_; }
  // One tap target per option, named "region-<key>".
  QList<Pressable*> segments() const { return segments_; }
  QRectF segmentRect(int index) const;
  // The name drawn in a segment: the whole name, or as much as fits and an ellipsis.
  QString segmentText(int index) const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void place();
  AppState& state_;
  QStringList options_;
  int selected_ = 0;
  qreal slideFrom_ = 0;
  QList<Pressable*> segments_;
  qreal opacity_ = 1.0;
  QVariantAnimation lock_;
  QVariantAnimation slide_;
};

// ---- rows
// A panel with a gradient icon, a title over a subtitle, and something at the end side.
class IconRow : public Panel {
  Q_OBJECT
 public:
  IconRow(Icon icon, const QString& title, QWidget* end, QWidget* parent = nullptr);
  GradientIcon* icon() const { return icon_; }
  TextLabel* subtitle() const { return subtitle_; }

 private:
  GradientIcon* icon_;
  TextLabel* subtitle_;
};

class BestRouteButton : public IconRow {
  Q_OBJECT
 public:
  BestRouteButton(AppState& state, std::function<void()> onOpen, QWidget* parent = nullptr);
  void sync();

 private:
  AppState& state_;
};

class AntiLagSwitch : public IconRow {
  Q_OBJECT
 public:
  explicit AntiLagSwitch(AppState& state, QWidget* parent = nullptr);
  void sync();
  bool changeable() const;
  Switch* toggle() const { return switch_; }

 private:
  AppState& state_;
  Switch* switch_;
};

class ToggleRow : public IconRow {
  Q_OBJECT
 public:
  ToggleRow(bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);
  void setValue(bool value);
  bool value() const { return value_; }
  Switch* toggle() const { return switch_; }

 private:
  bool value_;
  std::function<void(bool)> onChanged_;
  Switch* switch_;
};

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
  void sync();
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
