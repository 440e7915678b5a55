#include "screens/home/home_screen.h"

#include "controls/column_scroll_bar.h"
#include "controls/connect_button.h"
#include "controls/status_text.h"
#include "controls/icons.h"
#include "controls/text_button.h"
#include "controls/fa.h"
#include "controls/game_card.h"
#include "controls/logo.h"
#include "controls/spinner.h"
#include "core/app_state.h"
#include "core/games.h"
#include "screens/home/info_card.h"
#include "screens/home/live_card.h"
#include "screens/home/session_card.h"
#include "screens/home/ping_card.h"
#include "screens/home/region_picker.h"
#include "screens/home/rows.h"
#include "screens/home/status_pill.h"
#include "screens/route_finder/route_finder_screen.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace velmor {

namespace {

const QString kAuto = QStringLiteral("auto");
const QString kServer = QStringLiteral("سرور");
const QString kSmart = QStringLiteral("هوشمند");
const QString kManual = QStringLiteral("دستی");
const QString kSubscription = QStringLiteral("اشتراک");
const QString kDaysLeft = QStringLiteral("روز مونده");
const QString kNone = QStringLiteral("—");
const QString kYourGames = QStringLiteral("بازی‌های تو");
const QString kAll = QStringLiteral("همه");

}  // namespace

HomeScreen::HomeScreen(AppState& state, std::function<void()> onOpenGames, std::function<void(QWidget*)> openPage,
                       QWidget* parent)
    : QWidget(parent), state_(state), onOpenGames_(std::move(onOpenGames)), openPage_(std::move(openPage)) {
  using namespace theme::home;
  setObjectName(QStringLiteral("homeScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea;
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  outer->addWidget(scroll_);
  page_ = new QWidget;
  page_->setObjectName(QStringLiteral("page"));
  page_->setAutoFillBackground(false);
  auto* pageLayout = new QHBoxLayout(page_);
  pageLayout->setContentsMargins(side, top, side, bottom);
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("column"));
  holder->setMaximumWidth(theme::page::maxWidth);
  pageLayout->addStretch(0);
  pageLayout->addWidget(holder, 1);
  pageLayout->addStretch(0);
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  scroll_->setWidget(page_);
  new ColumnScrollBar(scroll_, holder);
  page_->installEventFilter(this);
  scroll_->viewport()->installEventFilter(this);

  addHeader(column);
  addStatus(column);
  addCards(column);
  addSessionSlot(column);
  addControls(column);
  addGames(column);
  // A window taller than the page leaves the room below it, as every tab does.
  column->addStretch(1);

  indicator_ = new Spinner(refreshDisc, refreshStroke, theme::violet, this, theme::surface);
  indicator_->setObjectName(QStringLiteral("refreshIndicator"));
  indicator_->hide();

  wheelRest_.setSingleShot(true);
  wheelRest_.setInterval(int(theme::home::wheelRest.count()));
  connect(&wheelRest_, &QTimer::timeout, this, [this] {
    wheelPulled_ = 0;
    wheelSpent_ = false;
  });

  // The live session's ticks reach the live card alone; here they can only end a session.
  connect(&state_, &AppState::accountChanged, this, &HomeScreen::sync);
  connect(&state_, &AppState::connectionChanged, this, &HomeScreen::sync);
  connect(&state_, &AppState::pingsChanged, this, &HomeScreen::syncPings);
  connect(&state_, &AppState::liveChanged, this, &HomeScreen::syncSession);
  sync();
}

// The header: the status pill, the wordmark and the logo.
void HomeScreen::addHeader(QVBoxLayout* column) {
  using namespace theme::home;
  auto* header = new QHBoxLayout;
  header->setSpacing(0);
  pill_ = new StatusPill(state_.vpnState());
  header->addWidget(pill_, 0, Qt::AlignVCenter);
  header->addStretch(1);
  header->addWidget(new Wordmark(wordmark, false), 0, Qt::AlignVCenter);
  header->addSpacing(logoGap);
  auto* mark = new Logo(logo, false);
  header->addWidget(mark, 0, Qt::AlignVCenter);
  column->addLayout(header);
  // It stands at the column's edge, which would cut its shadow: the shadow goes on the page.
  mark->castShadowOn(page_);
}

// The connect button and the status line under it.
void HomeScreen::addStatus(QVBoxLayout* column) {
  using namespace theme::home;
  column->addSpacing(buttonGap);
  button_ = new ConnectButton(state_.vpnState(), {});
  column->addWidget(button_, 0, Qt::AlignHCenter);
  // The halo reaches past a narrow column's sides: it is drawn on the page, which spans the window.
  button_->castHaloOn(page_);
  column->addSpacing(statusGap);
  status_ = new StatusText(state_.vpnState(), state_.connectedAt(), state_.effectiveRegion(),
                            [this] { return state_.now(); });
  column->addWidget(status_);
}

// The ping, server and subscription cards.
void HomeScreen::addCards(QVBoxLayout* column) {
  using namespace theme::home;
  column->addSpacing(cardsGap);
  auto* cards = new QHBoxLayout;
  cards->setSpacing(cardGap);
  pingCard_ = new PingCard(std::nullopt, false, [this] { state_.measurePings(); });
  serverCard_ = new InfoCard(kServer, QString(), QString());
  serverCard_->setObjectName(QStringLiteral("serverCard"));
  subscriptionCard_ = new InfoCard(kSubscription, QString(), kDaysLeft);
  subscriptionCard_->setObjectName(QStringLiteral("subscriptionCard"));
  for (QWidget* c : {static_cast<QWidget*>(pingCard_), static_cast<QWidget*>(serverCard_),
                     static_cast<QWidget*>(subscriptionCard_)}) {
    c->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    cards->addWidget(c, 1);
  }
  column->addLayout(cards);
}

// Where the live card or the last session's card goes.
void HomeScreen::addSessionSlot(QVBoxLayout* column) {
  using namespace theme::home;
  sessionHolder_ = new QWidget;
  sessionSlot_ = new QVBoxLayout(sessionHolder_);
  sessionSlot_->setContentsMargins(0, sectionGap, 0, 0);
  column->addWidget(sessionHolder_);
}

// The controls of the next connection: region, best route, anti-lag, auto-switch.
void HomeScreen::addControls(QVBoxLayout* column) {
  using namespace theme::home;
  column->addSpacing(sectionGap);
  picker_ = new RegionPicker(state_);
  column->addWidget(picker_);
  column->addSpacing(rowGap);
  bestRoute_ = new BestRouteButton(state_, [this] { openRouteFinder(); });
  column->addWidget(bestRoute_);
  antiLagHolder_ = new QWidget;
  auto* antiLagSlot = new QVBoxLayout(antiLagHolder_);
  antiLagSlot->setContentsMargins(0, rowGap, 0, 0);
  antiLag_ = new AntiLagSwitch(state_);
  antiLagSlot->addWidget(antiLag_);
  column->addWidget(antiLagHolder_);
  column->addSpacing(rowGap);
  autoSwitch_ = new ToggleRow(state_.autoSwitch(), [this](bool on) { state_.setAutoSwitch(on); });
  column->addWidget(autoSwitch_);
}

// The games: a title with a link to all of them, and the strip of cards.
void HomeScreen::addGames(QVBoxLayout* column) {
  using namespace theme::home;
  column->addSpacing(gamesGap);
  auto* gamesHeader = new QHBoxLayout;
  gamesHeader->addWidget(new TextLabel(kYourGames, theme::display(gamesTitle)));
  gamesHeader->addStretch(1);
  allGames_ = new TextButton(kAll, theme::home::allGamesLink);
  allGames_->setObjectName(QStringLiteral("allGamesLink"));
  allGames_->setAccessibleName(kAll);
  // The chevron is the rows' icon, not a character the bidi algorithm would mirror. A button draws
  // its icon before its text; left to right, that puts it after the text as read here.
  allGames_->setIcon(QIcon(QPixmap::fromImage(iconImage(Icon::chevronLeft, allGamesChevron, theme::color(theme::muted),
                                                        qGuiApp->devicePixelRatio()))));
  allGames_->setIconSize(QSize(int(allGamesChevron), int(allGamesChevron)));
  allGames_->setLayoutDirection(Qt::LeftToRight);
  connect(allGames_, &QPushButton::clicked, this, [this] {
    if (auto f = onOpenGames_) f();
  });
  gamesHeader->addWidget(allGames_);
  column->addLayout(gamesHeader);
  column->addSpacing(rowGap);
  auto* strip = new QScrollArea;
  strip->setObjectName(QStringLiteral("gamesStrip"));
  strip->setFrameShape(QFrame::NoFrame);
  strip->setFixedHeight(theme::card::height);
  strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip->viewport()->setAutoFillBackground(false);
  auto* stripPage = new QWidget;
  stripPage->setAutoFillBackground(false);
  auto* stripRow = new QHBoxLayout(stripPage);
  stripRow->setContentsMargins(0, 0, 0, 0);
  stripRow->setSpacing(stripGap);
  for (const Game& g : games()) {
    if (g.processes.isEmpty()) continue;
    auto* card = new GameCard(g, state_.pingOf(g.region), [this] {
      if (auto f = onOpenGames_) f();
    });
    card->setFixedSize(theme::card::width, theme::card::height);
    stripRow->addWidget(card);
    gameCards_.append(card);
    gameRegions_.append(g.region);
  }
  stripRow->addStretch(1);
  strip->setWidget(stripPage);
  strip->setWidgetResizable(true);
  column->addWidget(strip);
}

void HomeScreen::sync() {
  const VpnState vpn = state_.vpnState();
  pill_->setState(vpn);
  button_->setState(vpn);
  if (state_.busy()) {
    button_->setOnTap({});
  } else {
    button_->setOnTap([this] { state_.toggle(); });
  }
  const QString region = shownRegion();
  status_->setInputs(vpn, state_.connectedAt(), region);
  serverCard_->setTexts(regionName(region), state_.regionChoice() == kAuto ? kSmart : kManual);
  const std::optional<Profile>& profile = state_.profile();
  subscriptionCard_->setTexts(profile ? faNumber(std::max(0, profile->daysLeft)) : kNone, kDaysLeft);
  syncSession();
  picker_->sync();
  bestRoute_->sync();
  antiLagHolder_->setVisible(state_.antiLagAvailable());
  antiLag_->sync();
  autoSwitch_->setValue(state_.autoSwitch());
  syncPings();

  if (pullRefreshing_ && !state_.refreshing()) pullRefreshing_ = false;
  indicator_->setVisible(pullRefreshing_);
  if (pullRefreshing_) {
    placeIndicator();
    indicator_->raise();
  }
}

QString HomeScreen::shownRegion() const {
  // While connected, the region of the exit in use: an automatic switch or a ping round may have
  // moved the choice for the next connection away from it.
  const std::optional<ServerNode>& exit = state_.currentServer();
  return state_.vpnState() == VpnState::connected && exit ? exit->region : state_.effectiveRegion();
}

void HomeScreen::syncPings() {
  pingCard_->setInputs(state_.pingOf(shownRegion()), state_.measuring());
  for (int i = 0; i < gameCards_.size(); ++i) gameCards_[i]->setPing(state_.pingOf(gameRegions_[i]));
}

void HomeScreen::syncSession() {
  // The live card while connected; otherwise the last session's summary, if any.
  const bool connected = state_.vpnState() == VpnState::connected;
  // Cards that go are hidden now and deleted later: this may run inside one of their own handlers.
  auto drop = [](auto*& card) {
    if (!card) return;
    card->hide();
    card->deleteLater();
    card = nullptr;
  };
  if (connected && !liveCard_) {
    drop(sessionCard_);
    liveCard_ = new LiveCard(state_);
    sessionSlot_->addWidget(liveCard_);
  } else if (!connected && liveCard_) {
    drop(liveCard_);
  }
  const std::optional<SessionSummary>& last = state_.lastSession();
  if (!connected && last) {
    if (!sessionCard_) {
      sessionCard_ = new SessionCard(*last, [this] { state_.dismissSession(); });
      sessionSlot_->addWidget(sessionCard_);
    } else {
      sessionCard_->setSummary(*last);
    }
  } else if (connected || !last) {
    drop(sessionCard_);
  }
  sessionHolder_->setVisible(liveCard_ || sessionCard_);
}

void HomeScreen::pull() {
  if (pullRefreshing_) return;
  pullRefreshing_ = true;
  indicator_->show();
  placeIndicator();
  indicator_->raise();
  // A refresh already under way is waited for rather than started again.
  if (!state_.refreshing()) state_.refresh();
  sync();
}

void HomeScreen::wheelPull(int delta) {
  // Each notch is its own event: a pull is a gesture, so notches add up until the wheel rests.
  wheelRest_.start();
  if (wheelSpent_) return;
  wheelPulled_ += delta;
  if (wheelPulled_ < theme::home::wheelPull) return;
  wheelSpent_ = true;
  pull();
}

void HomeScreen::openRouteFinder() {
  if (auto open = openPage_) open(new RouteFinderScreen(state_));
}

void HomeScreen::placeIndicator() {
  const int s = indicator_->width();
  indicator_->move((width() - s) / 2, theme::home::top + 8);
}

void HomeScreen::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  placeIndicator();
}

bool HomeScreen::eventFilter(QObject* watched, QEvent* event) {
  const bool atTop = scroll_->verticalScrollBar()->value() == scroll_->verticalScrollBar()->minimum();
  if (watched == scroll_->viewport() && event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    if (atTop && wheel->angleDelta().y() > 0) {
      wheelPull(wheel->angleDelta().y());
      return true;
    }
  }
  if (watched == page_) {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() == Qt::LeftButton && atTop) {
          dragFrom_ = m->position().toPoint();
          dragPulled_ = false;
          return true;
        }
        break;
      }
      case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (dragFrom_ && !dragPulled_ && m->position().y() - dragFrom_->y() >= theme::home::pullDistance) {
          dragPulled_ = true;
          pull();
        }
        if (dragFrom_) return true;
        break;
      }
      case QEvent::MouseButtonRelease:
        if (dragFrom_) {
          dragFrom_.reset();
          return true;
        }
        break;
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace velmor
