/*
 * Shows the route finder's choices, progress and ranking, and passes the player's taps on to it.
 * The widgets are built once; after that the finder is the only source of truth. Taps call the
 * finder, its change signal triggers a refresh, and the refresh copies the finder's state into the
 * widgets. Location chips and result rows are the exception to the fixed set: they are replaced
 * when what they stand for changes. Closing ends the finder first and then lets the event loop
 * delete the screen.
 */
#include "screens/route_finder/route_finder_screen.h"

#include "controls/backdrop.h"
#include "controls/fa.h"
#include "controls/flow_layout.h"
#include "controls/page.h"
#include "controls/progress_bar.h"
#include "controls/text_button.h"
#include "controls/text_field.h"
#include "core/app_state.h"
#include "core/games.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <cmath>

namespace velmor {

using routeFinder::detail::Card;
using routeFinder::detail::ResultRow;

namespace {

const QString kTitle = QStringLiteral("پیدا کردن بهترین مسیر");
const QString kBack = QStringLiteral("برگشت");
const QString kIntro = QStringLiteral("همه‌ی مسیرها رو تست می‌کنیم و اونی که توی بازی کمترین پینگ و لگ رو داره بالا میاد.");
const QString kNoRoute = QStringLiteral("هنوز مسیری برای اشتراکت فعال نشده.");
const QString kWhere = QStringLiteral("سرورهای بازیت کجاست؟");
const QString kWhereNote = QStringLiteral("مسیرها بر اساس پینگ تا همین‌جا رتبه می‌گیرن.");
const QString kDepth = QStringLiteral("تست چقدر دقیق باشه؟");
const QString kConcurrency = QStringLiteral("چند مسیر هم‌زمان؟");
const QString kConcurrencyNote =
    QStringLiteral("عدد بیشتر زودتر تموم می‌شه. اگه اینترنتت ضعیفه عدد کمتر رو بزن تا نتیجه دقیق‌تر باشه.");
const QString kTesting = QStringLiteral("در حال تست… ");
const QString kPercent = QStringLiteral(" درصد");
const QString kStop = QStringLiteral("توقف");
const QString kStart = QStringLiteral("شروع تست");
const QString kAgain = QStringLiteral("تست دوباره");
const QString kDisconnectFirst = QStringLiteral("برای تست و عوض کردن مسیر، اول اتصال رو قطع کن.");
const QString kResults = QStringLiteral("نتیجه");
const QString kBackToAuto = QStringLiteral("برگرد به انتخاب خودکار");

QString number(qint64 v) { return faDigits(QString::number(v)); }

// The holder has no parent here; it gets one when the caller places it in a card's layout.
QWidget* flowOf(QList<Chip*> choices, const QString& name, const QString& spoken) {
  auto* holder = new QWidget;
  holder->setObjectName(name);
  holder->setAccessibleName(spoken);
  auto* flow = new FlowLayout(theme::finder::chipGap, theme::finder::chipGap, holder);
  for (Chip* c : choices) flow->addWidget(c);
  return holder;
}

}  // namespace

// Progress is a fraction: 0.256 is shown as 26 percent.
QString progressText(double progress) { return kTesting + number(std::lround(progress * 100)) + kPercent; }

// ---- Card

Card::Card(const QString& title, QWidget* content, QWidget* parent) : Panel(parent) {
  // The parameter hides the panel's method of the same name, hence `this->`.
  auto* c = this->content();
  c->setSpacing(theme::finder::cardGap);
  c->addWidget(new TextLabel(title, theme::body(theme::finder::cardTitle, theme::text, 600)));
  c->addWidget(content);
  // Created empty; whoever makes the card fills it in, once for a fixed note or at each refresh
  // for the depth hint.
  footnote_ = new TextLabel(QString(), theme::body(theme::finder::footnote, theme::dim), nullptr, true);
  c->addWidget(footnote_);
}

// ---- RouteFinderScreen

RouteFinderScreen::RouteFinderScreen(AppState& state, RouteTester::Probe probe, QWidget* parent)
    : QWidget(parent), finder_(state, std::move(probe)) {
  setObjectName(QStringLiteral("routeFinder"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* backdrop = new Backdrop(this);
  outer->addWidget(backdrop);
  auto* page = new ScrollPage(theme::page::maxWidth, theme::finder::bottomRoom, false);
  backdrop->setChild(page);
  QVBoxLayout* column = page->column();
  addHeader(column);

  auto* none = new Panel;
  none->content()->addWidget(new TextLabel(kNoRoute, theme::body(theme::page::noticeSize, theme::muted)));
  noServers_ = none;
  noServers_->setObjectName(QStringLiteral("routeFinderNoServers"));
  column->addWidget(noServers_);

  // This part and the notice above it are alternatives: sync() shows one or the other, depending
  // on whether the finder has servers.
  serversPart_ = new QWidget;
  auto* part = new QVBoxLayout(serversPart_);
  part->setContentsMargins(0, 0, 0, 0);
  part->setSpacing(theme::finder::partGap);
  column->addWidget(serversPart_);
  addChoices(part);
  addProgress(part);
  start_ = new GradientButton(kStart);
  start_->setObjectName(QStringLiteral("routeFinderStart"));
  part->addWidget(start_);
  warning_ = new TextLabel(kDisconnectFirst, theme::body(theme::finder::warningSize, theme::warn, 500), nullptr, true);
  warning_->setAlignment(Qt::AlignCenter);
  warning_->setObjectName(QStringLiteral("routeFinderWarning"));
  part->addWidget(warning_);
  addResults(part);
  // The start button's glow lies on the page, cut by neither the column nor the part it stands in.
  start_->castShadowOn(page->widget());

  // Connected only after all parts exist, because sync() touches widgets from each of them. The
  // direct call below fills in the first state, for which no signal comes.
  connect(&finder_, &RouteFinder::changed, this, &RouteFinderScreen::sync);
  sync();
}

// The back button, the title and the intro line.
void RouteFinderScreen::addHeader(QVBoxLayout* column) {
  auto* header = new QHBoxLayout;
  header->setSpacing(theme::finder::headerGap);
  // The back arrow points to the start side: right in a right-to-left layout.
  back_ = new IconButton(layoutDirection() == Qt::RightToLeft ? Icon::forward : Icon::back, theme::text,
                         theme::finder::backIcon, kBack);
  back_->setObjectName(QStringLiteral("routeFinderBack"));
  // The back button and Escape share close(), which tolerates being called twice.
  back_->setOnTap([this] { close(); });
  header->addWidget(back_);
  header->addWidget(new TextLabel(kTitle, theme::display(theme::finder::titleSize)), 1);
  column->addLayout(header);
  column->addSpacing(theme::finder::headerGap);
  theme::TextStyle intro = theme::body(theme::finder::introSize, theme::muted);
  intro.height = theme::finder::introHeight;
  column->addWidget(new TextLabel(kIntro, intro, nullptr, true));
  column->addSpacing(theme::finder::introGap);

}

// The three cards of choices: location, depth and concurrency.
void RouteFinderScreen::addChoices(QVBoxLayout* part) {
  // The location chips are not made here, since the offered locations can change; syncLocations()
  // fills this holder.
  locationsHolder_ = new QWidget;
  locationsHolder_->setObjectName(QStringLiteral("routeFinderLocations"));
  locationsHolder_->setAccessibleName(kWhere);
  locationsFlow_ = new FlowLayout(theme::finder::chipGap, theme::finder::chipGap, locationsHolder_);
  auto* locations = new Card(kWhere, locationsHolder_);
  locations->footnote()->setPlainText(kWhereNote);
  locationsCard_ = locations;
  part->addWidget(locationsCard_);

  // The chips must be added in the order of allTestDepths, because sync() matches chip and depth
  // by position alone.
  for (TestDepth d : allTestDepths) {
    auto* c = new Chip(label(d), d == finder_.depth(), theme::choiceChipStyle);
    // Drops the leading "TestDepth." so that "TestDepth.abc" would leave "abc".
    c->setObjectName(toString(d).mid(QStringLiteral("TestDepth.").size()));
    depthChoices_.append(c);
  }
  depthCard_ = new Card(kDepth, flowOf(depthChoices_, QStringLiteral("routeFinderDepth"), kDepth));
  part->addWidget(depthCard_);

  // The same rule of equal order holds here between the chips and RouteFinder::concurrencies.
  for (int n : RouteFinder::concurrencies) {
    auto* c = new Chip(number(n), n == finder_.concurrency(), theme::choiceChipStyle);
    // The object name keeps plain digits, while the visible label goes through number().
    c->setObjectName(QString::number(n));
    concurrencyChoices_.append(c);
  }
  auto* concurrency = new Card(kConcurrency, flowOf(concurrencyChoices_, QStringLiteral("routeFinderConcurrency"), kConcurrency));
  concurrency->footnote()->setPlainText(kConcurrencyNote);
  part->addWidget(concurrency);
}

// The bar, its text and the stop button, shown while a test runs.
void RouteFinderScreen::addProgress(QVBoxLayout* part) {
  progressPart_ = new QWidget;
  auto* progress = new QVBoxLayout(progressPart_);
  progress->setContentsMargins(0, theme::finder::progressTop, 0, 0);
  progress->setSpacing(theme::finder::progressGap);
  progressBar_ = new ProgressBar(theme::progressBarStyle);
  progressBar_->setObjectName(QStringLiteral("routeFinderProgress"));
  // The text ends in a space meant for the number after it, which the spoken name does without.
  progressBar_->setAccessibleName(kTesting.trimmed());
  progress->addWidget(progressBar_);
  auto* progressRow = new QHBoxLayout;
  progressLabel_ = new TextLabel(QString(), theme::body(theme::finder::progressText, theme::muted));
  progressRow->addWidget(progressLabel_, 1);
  stop_ = new TextButton(kStop, theme::stopButtonStyle);
  stop_->setObjectName(QStringLiteral("routeFinderStop"));
  stop_->setAccessibleName(kStop);
  // Only asks the finder to stop. The progress part disappears when the finder reports that it is
  // no longer running.
  connect(stop_, &QPushButton::clicked, this, [this] { finder_.stop(); });
  progressRow->addWidget(stop_);
  progress->addLayout(progressRow);
  part->addWidget(progressPart_);
}

// The heading, the rows and the button back to automatic choice.
void RouteFinderScreen::addResults(QVBoxLayout* part) {
  resultsPart_ = new QWidget;
  resultsPart_->setObjectName(QStringLiteral("routeFinderResults"));
  resultsPart_->setAccessibleName(kResults);
  auto* results = new QVBoxLayout(resultsPart_);
  results->setContentsMargins(0, theme::finder::resultsTop, 0, 0);
  results->setSpacing(theme::page::rowGap);
  results->addWidget(new TextLabel(kResults, theme::display(theme::finder::heading)));
  // The rows have a layout of their own, so rebuilding them leaves the heading above and the
  // button below in place.
  rowsLayout_ = new QVBoxLayout;
  rowsLayout_->setSpacing(theme::page::rowGap);
  results->addLayout(rowsLayout_);
  auto_ = new TextButton(kBackToAuto, theme::finderButtonStyle);
  auto_->setObjectName(QStringLiteral("routeFinderAuto"));
  auto_->setAccessibleName(kBackToAuto);
  connect(auto_, &QPushButton::clicked, this, [this] { finder_.unpin(); });
  results->addWidget(auto_, 0, Qt::AlignHCenter);
  part->addWidget(resultsPart_);
}

RouteFinderScreen::~RouteFinderScreen() = default;

// Escape is used up here; other keys go on to the base class.
void RouteFinderScreen::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(e);
}

// Runs once, however often it is asked for, so `closed` is emitted a single time. The flag is set
// before finder_.close(), so that a change signalled during that call ends at the check in sync().
void RouteFinderScreen::close() {
  if (closing_) return;
  closing_ = true;
  finder_.close();
  hide();
  emit closed();
  // Deletion waits for the event loop, because this may be running inside the tap handler of the
  // back button, which is a child of this screen. Receivers of `closed` therefore still see a live
  // object.
  deleteLater();
}

// Copies the finder's whole state into the widgets and can be called at any time, any number of
// times. The costly parts, chips and rows, check for themselves whether they need rebuilding.
void RouteFinderScreen::sync() {
  if (closing_) return;
  const bool hasServers = !finder_.servers().isEmpty();
  const bool running = finder_.running();
  noServers_->setVisible(!hasServers);
  serversPart_->setVisible(hasServers);
  syncLocations();

  for (int i = 0; i < depthChoices_.size(); ++i) {
    const TestDepth d = allTestDepths[size_t(i)];
    depthChoices_[i]->setSelected(d == finder_.depth());
    // While a test runs the chips get an empty handler, so a tap cannot change the settings of the
    // test in progress. The next refresh after the run puts the handlers back.
    depthChoices_[i]->setOnTap(running ? std::function<void()>{} : [this, d] { finder_.setDepth(d); });
  }
  depthCard_->footnote()->setPlainText(hint(finder_.depth()));
  for (int i = 0; i < concurrencyChoices_.size(); ++i) {
    const int n = RouteFinder::concurrencies[i];
    concurrencyChoices_[i]->setSelected(n == finder_.concurrency());
    concurrencyChoices_[i]->setOnTap(running ? std::function<void()>{} : [this, n] { finder_.setConcurrency(n); });
  }

  progressPart_->setVisible(running);
  progressBar_->setValue(finder_.progress());
  progressLabel_->setPlainText(progressText(finder_.progress()));
  start_->setVisible(!running);
  // Results from an earlier run turn the wording from "start" into "test again".
  start_->setText(finder_.results().isEmpty() ? kStart : kAgain);
  start_->setAccessibleName(start_->text());
  // The task runs on by itself; the finder tells its progress and outcome through `changed`.
  start_->setOnPressed(finder_.idle() ? std::function<void()>([this] { finder_.run(); }) : std::function<void()>{});
  warning_->setVisible(!finder_.idle() && !running);

  resultsPart_->setVisible(!finder_.results().isEmpty());
  syncRows();
  // The button sits inside the results part, so it is seen only when there are both results and a
  // pinned server.
  auto_->setVisible(finder_.pinnedServerId().has_value());
  auto_->setEnabled(finder_.idle());
}

// Works in two steps: the chips are replaced only when the offered list differs from the one
// shown, while selection and handlers are renewed on each call.
void RouteFinderScreen::syncLocations() {
  const QStringList offered = finder_.locations();
  const std::optional<QString>& location = finder_.location();
  locationsCard_->setVisible(!offered.isEmpty());
  if (offered != shownLocations_) {
    for (Chip* c : locationChoices_) {
      // Deletion is deferred, since a chip's own tap may have led here. Hiding at once keeps the
      // old chips from staying visible beside the new ones until then.
      c->hide();
      c->deleteLater();
    }
    locationChoices_.clear();
    for (const QString& key : offered) {
      auto* c = new Chip(locationName(key), key == location, theme::choiceChipStyle);
      c->setObjectName(key);
      locationsFlow_->addWidget(c);
      locationChoices_.append(c);
    }
    // Remembering the list is what keeps later refreshes from rebuilding the same chips.
    shownLocations_ = offered;
  }
  for (Chip* c : locationChoices_) {
    // The object name is where a chip keeps its location key, so giving it another name would
    // change what the tap selects.
    const QString key = c->objectName();
    // With no location chosen the comparison is false for each key, and no chip is selected.
    c->setSelected(location == key);
    c->setOnTap(finder_.running() ? std::function<void()>{} : [this, key] { finder_.setLocation(key); });
  }
}

// A row receives its highlight and tap handler when built and cannot change them later. The
// compared value therefore holds the results, whether the finder is free, and the pinned id; a
// change in any of them replaces all rows.
void RouteFinderScreen::syncRows() {
  // A row's own tap may be what changed the rows; they are rebuilt after it, never inside it.
  RowsShown shown{finder_.results(), finder_.idle() && !finder_.running(), finder_.pinnedServerId()};
  // Progress signals during a test end here as long as these three stay the same, so the rows are
  // not rebuilt at each step.
  if (shown == rowsShown_) return;
  rowsShown_ = shown;
  for (ResultRow* row : rows_) {
    row->hide();
    row->deleteLater();
  }
  rows_.clear();
  for (int i = 0; i < shown.results.size(); ++i) {
    const RouteResult& r = shown.results[i];
    std::function<void()> onTap;
    // The result is captured by value because `r` refers into the local `shown`, which is gone by
    // the time of a tap. A result that cannot be pinned leaves the handler empty.
    if (finder_.pinnable(r)) onTap = [this, r] { finder_.pin(r); };
    // Ranks count from 1: the result at position 0 becomes rank 1. The pinned id is read only
    // after checking that there is one, so without a pin no row is highlighted.
    auto* row = new ResultRow(i + 1, r, shown.pinned && *shown.pinned == r.server().id, std::move(onTap));
    rowsLayout_->addWidget(row);
    rows_.append(row);
  }
}

}  // namespace velmor
