/*
 * Lists the catalogue's games as rows with a ping badge, narrowed by a search field. Two paths
 * keep the list current: a change of the search text deletes all rows and builds new ones, while a
 * pingsChanged signal from AppState only updates the badges of the rows that exist. When no game
 * matches, a notice with a button to the support chat takes the list's place.
 */
#include "screens/games/games_screen.h"

#include "controls/fa.h"
#include "controls/game_card.h"
#include "controls/page.h"
#include "controls/text_button.h"
#include "controls/text_field.h"
#include "core/app_state.h"
#include "links.h"
#include "platform/services.h"
#include "theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmor {

using gamesTab::detail::GameRow;

namespace {

const QString kTitle = QStringLiteral("بازی‌ها");
const QString kSubtitle = QStringLiteral("هر بازی خودکار از سروری می‌ره که کمترین پینگ رو داره.");
const QString kSearchHint = QStringLiteral("جستجوی بازی (فارسی یا انگلیسی)");
const QString kVia = QStringLiteral("از مسیر ");
const QString kNotListed = QStringLiteral("این بازی هنوز توی لیست نیست.");
const QString kTellSupport = QStringLiteral("اسمش رو به پشتیبانی بگو تا اضافه‌ش کنیم.");
const QString kMessageSupport = QStringLiteral("پیام به پشتیبانی");

// The ping text on a background of its own colour.
class PingBadge : public QWidget {
 public:
  // With a fixed policy the layout gives the badge exactly its sizeHint(), and the labels beside
  // it take the remaining width.
  explicit PingBadge(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }
  void setLook(PingBadgeLook look) {
    look_ = std::move(look);
    // The text is painted rather than held by a label, so assistive tools learn it only from this
    // name.
    setAccessibleName(look_.text);
    // A new text can change the width, so the layout must ask for sizeHint() again; update() alone
    // would repaint at the old size.
    updateGeometry();
    update();
  }
  QSize sizeHint() const override {
    const QFontMetrics m(font());
    // Allows 24 pixels of side room but keeps short texts at a common width: an advance of 20
    // gives 44 and is raised to 56, one of 50 gives 74.
    return QSize(std::max(56, m.horizontalAdvance(look_.text) + 24), 34);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(look_.fill);
    p.drawRoundedRect(rect(), theme::games::pingRadius, theme::games::pingRadius);
    p.setFont(font());
    p.setPen(look_.color);
    p.drawText(rect(), Qt::AlignCenter, look_.text);
  }

 private:
  PingBadgeLook look_;
};

}  // namespace

QList<Game> visibleGames(const QString& query) {
  QList<Game> out;
  for (const Game& g : games()) {
    // A game without processes is left out whatever the query. Trimming here as well lets callers
    // pass raw text.
    if (!g.processes.isEmpty() && gameMatches(g, query.trimmed())) out.append(g);
  }
  return out;
}

// An empty `ms` means no ping is known; text and colour both come from the same value, so they
// agree. The fill is the text's colour with only its opacity lowered.
PingBadgeLook pingBadgeLook(std::optional<int> ms) {
  PingBadgeLook l;
  l.text = pingText(ms);
  l.color = theme::pingColor(ms, theme::muted);
  l.fill = l.color;
  l.fill.setAlphaF(float(theme::games::pingFillOpacity));
  return l;
}

// ---- GameRow

GameRow::GameRow(Game game, std::optional<int> ping, QWidget* parent) : Panel(parent), game_(std::move(game)) {
  // From here on only game_ may be read, as the parameter `game` has been moved from.
  auto* row = new QHBoxLayout;
  row->setSpacing(14);
  badge_ = new IconBadge(game_.pc ? Icon::computer : Icon::controllerOutlined);
  row->addWidget(badge_);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(0);
  name_ = new TextLabel(game_.name, theme::body(theme::games::nameSize, theme::text, 600));
  region_ = new TextLabel(kVia + regionName(game_.region), theme::body(theme::games::lineSize, theme::muted));
  lines->addWidget(name_);
  lines->addWidget(region_);
  row->addLayout(lines, 1);
  auto* badge = new PingBadge(this);
  // sizeHint() measures with the widget's font and paintEvent() draws with it, so setting it on
  // the badge keeps the width and the text in step.
  badge->setFont(theme::body(theme::games::pingSize, theme::text, 700).font());
  pingBadge_ = badge;
  row->addWidget(pingBadge_);
  content()->addLayout(row);
  setSpokenName(game_.name);
  setPing(ping);
}

void GameRow::setPing(std::optional<int> ping) {
  // Stored first, because pingLook() on the next line builds the look from ping_.
  ping_ = ping;
  // The header declares a plain QWidget, since PingBadge is local to this file. The cast holds
  // because the constructor stores nothing else in pingBadge_.
  static_cast<PingBadge*>(pingBadge_)->setLook(pingLook());
}

// ---- GamesScreen

GamesScreen::GamesScreen(AppState& state, LinkOpener& links, QWidget* parent)
    : QWidget(parent), state_(state), links_(links) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* page = new ScrollPage(theme::page::maxWidth, theme::page::bottomRoom, false);
  outer->addWidget(page);
  QVBoxLayout* column = page->column();
  column->addWidget(new SectionTitle(kTitle, kSubtitle));
  column->addSpacing(18);

  search_ = new TextField(kSearchHint);
  search_->setObjectName(QStringLiteral("gameSearch"));
  search_->setAccessibleName(kSearchHint);
  search_->setStartWidget(new IconView(Icon::search, theme::muted, theme::games::searchIcon), false);
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // query_ holds the trimmed text, so query() can differ from what the field shows.
    query_ = text.trimmed();
    rebuild();
  });
  column->addWidget(search_);
  column->addSpacing(16);

  list_ = new QWidget;
  auto* listLayout = new QVBoxLayout(list_);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(theme::page::rowGap);
  column->addWidget(list_);

  empty_ = new QWidget;
  auto* e = new QVBoxLayout(empty_);
  e->setContentsMargins(0, 32, 0, 0);
  e->setSpacing(8);
  e->addWidget(new IconView(Icon::searchOff, theme::dim, theme::games::emptyIcon), 0, Qt::AlignHCenter);
  auto* notListed = new TextLabel(kNotListed, theme::display(22));
  notListed->setAlignment(Qt::AlignCenter);
  auto* tell = new TextLabel(kTellSupport, theme::body(16, theme::muted), nullptr, true);
  tell->setAlignment(Qt::AlignCenter);
  e->addWidget(notListed);
  e->addWidget(tell);
  auto* support = new TextButton(kMessageSupport, theme::linkButtonStyle);
  support->setObjectName(QStringLiteral("messageSupport"));
  connect(support, &QPushButton::clicked, this, [this] { links_.open(links::supportChat()); });
  e->addWidget(support, 0, Qt::AlignHCenter);
  column->addWidget(empty_);

  connect(&state_, &AppState::pingsChanged, this, &GamesScreen::syncPings);
  // Builds the first rows with an empty query and decides whether the list or the notice is
  // visible.
  rebuild();
}

QList<GameRow*> GamesScreen::rows() const { return rows_; }

void GamesScreen::rebuild() {
  // Deleting a row widget also takes it out of the list's layout. The deletion is immediate, so a
  // call from a row's own handler would destroy that row while it is still running.
  qDeleteAll(rows_);
  // Must follow the deletion, or rows() and syncPings() would use dangling pointers.
  rows_.clear();
  for (const Game& g : visibleGames(query_)) {
    // A new row reads the current ping itself, as pingsChanged may not come again for some time.
    auto* row = new GameRow(g, state_.pingOf(g.region), list_);
    list_->layout()->addWidget(row);
    rows_.append(row);
  }
  list_->setVisible(!rows_.isEmpty());
  empty_->setVisible(rows_.isEmpty());
}

void GamesScreen::syncPings() {
  // Updates the rows in place, so scrolling and focus are not disturbed by new measurements. Games
  // of one region show the same ping.
  for (GameRow* row : rows_) row->setPing(state_.pingOf(row->game().region));
}

}  // namespace velmor
