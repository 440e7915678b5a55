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
const QString kIntro = QStringLiteral("همهی مسیرها رو تست میکنیم و اونی که توی بازی کمترین پینگ و لگ رو داره بالا میاد.");
const QString kNoRoute = QStringLiteral("هنوز مسیری برای اشتراکت فعال نشده.");
const QString kWhere = QStringLiteral("سرورهای بازیت کجاست؟");
const QString kWhereNote = QStringLiteral("مسیرها بر اساس پینگ تا همینجا رتبه میگیرن.");
const QString kDepth = QStringLiteral("تست چقدر دقیق باشه؟");
const QString kConcurrency = QStringLiteral("چند مسیر همزمان؟");
const QString kConcurrencyNote =
    QStringLiteral("عدد بیشتر زودتر تموم میشه. اگه اینترنتت ضعیفه عدد کمتر رو بزن تا نتیجه دقیقتر باشه.");
const QString kTesting = QStringLiteral("در حال تست… ");
const QString kPercent = QStringLiteral(" درصد");
const QString kStop = QStringLiteral("توقف");
const QString kStart = QStringLiteral("شروع تست");
const QString kAgain = QStringLiteral("تست دوباره");
const QString kDisconnectFirst = QStringLiteral("برای تست و عوض کردن مسیر، اول اتصال رو قطع کن.");
const QString kResults = QStringLiteral("نتیجه");
const QString kBackToAuto = QStringLiteral("برگرد به انتخاب خودکار");

constexpr int kConcurrencies[] = {4, 8, 16, 32};

QString number(qint64 v) { return faDigits(QString::number(v)); }

QWidget* flowOf(QList<Chip*> choices, const QString& name, const QString& spoken) {
  auto* holder = new QWidget;
  holder->setObjectName(name);
  holder->setAccessibleName(spoken);
  auto* flow = new FlowLayout(theme::finder::chipGap, theme::finder::chipGap, holder);
  for (Chip* c : choices) flow->addWidget(c);
  return holder;
}

}  // namespace

QStringList offeredLocations(const QList<ServerNode>& servers) {
  QStringList all;
  for (const ServerNode& s : servers) {
    for (const auto& [key, ms] : s.rtt) {
      if (!all.contains(key)) all.append(key);
    }
  }
  QStringList out;
  for (const QString& known : knownLocations()) {
    if (all.contains(known)) out.append(known);
  }
  for (const QString& key : all) {
    if (!out.contains(key)) out.append(key);
  }
  return out;
}

QString progressText(double progress) { return kTesting + number(std::lround(progress * 100)) + kPercent; }

// ---- Card

Card::Card(const QString& title, QWidget* content, QWidget* parent) : Panel(parent) {
  auto* c = this->content();
  c->setSpacing(10);
  c->addWidget(new TextLabel(title, theme::body(theme::finder::cardTitle, theme::text, 600)));
  c->addWidget(content);
  footnote_ = new TextLabel(QString(), theme::body(theme::finder::footnote, theme::dim), nullptr, true);
  c->addWidget(footnote_);
}

// ---- RouteFinderScreen

RouteFinderScreen::RouteFinderScreen(AppState& state, RouteTester::Probe probe, QWidget* parent)
    : QWidget(parent), state_(state), probe_(std::move(probe)), results_(state.routeResults()) {
  setObjectName(QStringLiteral("routeFinder"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* backdrop = new Backdrop(this);
  outer->addWidget(backdrop);
  auto* page = new ScrollPage(theme::page::maxWidth, theme::page::top, false);
  backdrop->setChild(page);
  QVBoxLayout* column = page->column();

  auto* header = new QHBoxLayout;
  header->setSpacing(6);
  // The back arrow points to the start side: right in a right-to-left layout.
  back_ = new IconButton(layoutDirection() == Qt::RightToLeft ? Icon::forward : Icon::back, theme::text,
                         theme::finder::backIcon, kBack);
  back_->setObjectName(QStringLiteral("routeFinderBack"));
  back_->setOnTap([this] { close(); });
  header->addWidget(back_);
  header->addWidget(new TextLabel(kTitle, theme::display(theme::finder::titleSize)), 1);
  column->addLayout(header);
  column->addSpacing(6);
  theme::TextStyle intro = theme::body(theme::finder::introSize, theme::muted);
  intro.height = 1.5;
  column->addWidget(new TextLabel(kIntro, intro, nullptr, true));
  column->addSpacing(16);

  auto* none = new Panel;
  none->content()->addWidget(new TextLabel(kNoRoute, theme::body(17, theme::muted)));
  noServers_ = none;
  noServers_->setObjectName(QStringLiteral("routeFinderNoServers"));
  column->addWidget(noServers_);

  serversPart_ = new QWidget;
  auto* part = new QVBoxLayout(serversPart_);
  part->setContentsMargins(0, 0, 0, 0);
  part->setSpacing(12);
  column->addWidget(serversPart_);

  locationsHolder_ = new QWidget;
  locationsHolder_->setObjectName(QStringLiteral("routeFinderLocations"));
  locationsHolder_->setAccessibleName(kWhere);
  locationsFlow_ = new FlowLayout(theme::finder::chipGap, theme::finder::chipGap, locationsHolder_);
  auto* locations = new Card(kWhere, locationsHolder_);
  locations->footnote()->setPlainText(kWhereNote);
  locationsCard_ = locations;
  part->addWidget(locationsCard_);

  for (TestDepth d : allTestDepths) {
    auto* c = new Chip(label(d), d == depth_, theme::choiceChipStyle);
    c->setObjectName(toString(d).mid(QStringLiteral("TestDepth.").size()));
    depthChoices_.append(c);
  }
  depthCard_ = new Card(kDepth, flowOf(depthChoices_, QStringLiteral("routeFinderDepth"), kDepth));
  part->addWidget(depthCard_);

  for (int n : kConcurrencies) {
    auto* c = new Chip(number(n), n == concurrency_, theme::choiceChipStyle);
    c->setObjectName(QString::number(n));
    concurrencyChoices_.append(c);
  }
  auto* concurrency = new Card(kConcurrency, flowOf(concurrencyChoices_, QStringLiteral("routeFinderConcurrency"), kConcurrency));
  concurrency->footnote()->setPlainText(kConcurrencyNote);
  part->addWidget(concurrency);

  progressPart_ = new QWidget;
  auto* progress = new QVBoxLayout(progressPart_);
  progress->setContentsMargins(0, 6, 0, 0);
  progress->setSpacing(8);
  progressBar_ = new ProgressBar(theme::progressBarStyle);
  progressBar_->setObjectName(QStringLiteral("routeFinderProgress"));
  progressBar_->setAccessibleName(kTesting.trimmed());
  progress->addWidget(progressBar_);
  auto* progressRow = new QHBoxLayout;
  progressLabel_ = new TextLabel(QString(), theme::body(theme::finder::progressText, theme::muted));
  progressRow->addWidget(progressLabel_, 1);
  stop_ = new TextButton(kStop, theme::stopButtonStyle);
  stop_->setObjectName(QStringLiteral("routeFinderStop"));
  stop_->setAccessibleName(kStop);
  connect(stop_, &QPushButton::clicked, this, [this] { stop(); });
  progressRow->addWidget(stop_);
  progress->addLayout(progressRow);
  part->addWidget(progressPart_);

  start_ = new GradientButton(kStart);
  start_->setObjectName(QStringLiteral("routeFinderStart"));
  part->addWidget(start_);

  warning_ = new TextLabel(kDisconnectFirst, theme::body(theme::finder::warningSize, theme::warn, 500), nullptr, true);
  warning_->setAlignment(Qt::AlignCenter);
  warning_->setObjectName(QStringLiteral("routeFinderWarning"));
  part->addWidget(warning_);

  resultsPart_ = new QWidget;
  resultsPart_->setObjectName(QStringLiteral("routeFinderResults"));
  resultsPart_->setAccessibleName(kResults);
  auto* results = new QVBoxLayout(resultsPart_);
  results->setContentsMargins(0, 8, 0, 0);
  results->setSpacing(theme::page::rowGap);
  results->addWidget(new TextLabel(kResults, theme::display(theme::finder::heading)));
  rowsLayout_ = new QVBoxLayout;
  rowsLayout_->setSpacing(theme::page::rowGap);
  results->addLayout(rowsLayout_);
  auto_ = new TextButton(kBackToAuto, theme::finderButtonStyle);
  auto_->setObjectName(QStringLiteral("routeFinderAuto"));
  auto_->setAccessibleName(kBackToAuto);
  connect(auto_, &QPushButton::clicked, this, [this] { state_.clearPinnedRoute(); });
  results->addWidget(auto_, 0, Qt::AlignHCenter);
  part->addWidget(resultsPart_);

  // The location: the last test's, when it is still offered; else the first offered one.
  const QStringList offered = offeredLocations(subscriptionServers());
  if (!results_.isEmpty() && results_.first().location() && offered.contains(*results_.first().location())) {
    location_ = results_.first().location();
  } else if (!offered.isEmpty()) {
    location_ = offered.first();
  }

  // The servers come with the account; idleness and the pinned route with the connection.
  connect(&state_, &AppState::accountChanged, this, &RouteFinderScreen::sync);
  connect(&state_, &AppState::connectionChanged, this, &RouteFinderScreen::sync);
  sync();
}

RouteFinderScreen::~RouteFinderScreen() = default;

QList<ServerNode> RouteFinderScreen::subscriptionServers() const {
  return state_.profile() ? state_.profile()->servers : QList<ServerNode>{};
}

QStringList RouteFinderScreen::locations() const { return offeredLocations(subscriptionServers()); }

bool RouteFinderScreen::idle() const { return isIdle(state_.vpnState()); }

void RouteFinderScreen::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(e);
}

void RouteFinderScreen::close() {
  if (closing_) return;
  closing_ = true;
  if (tester_) tester_->cancel();
  hide();
  emit closed();
  deleteLater();
}

QCoro::Task<> RouteFinderScreen::run() {
  const QList<ServerNode> servers = subscriptionServers();
  if (running_ || servers.isEmpty()) co_return;
  running_ = true;
  progress_ = 0;
  sync();
  if (!tester_) tester_ = std::make_unique<RouteTester>(probe_);
  const QPointer<RouteFinderScreen> self(this);
  const auto shown = [self] { return self && !self->closing_; };
  RouteTester::Progress onProgress = [self, shown](double p) {
    if (!shown()) return;
    self->progress_ = p;
    self->progressBar_->setValue(p);
    self->progressLabel_->setPlainText(progressText(p));
  };
  try {
    // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
    QCoro::Task<QList<RouteResult>> run =
        tester_->run(servers, depth_, location_, std::move(onProgress), concurrency_);
    QList<RouteResult> results = co_await run;
    // Closed meanwhile: the results are dropped and the held ones stay.
    if (!shown()) co_return;
    results_ = results;
    ++resultsSerial_;
    running_ = false;
    state_.saveRouteResults(std::move(results));
  } catch (...) {
    if (!shown()) co_return;
    running_ = false;
  }
  sync();
}

void RouteFinderScreen::stop() {
  if (tester_) tester_->cancel();
}

void RouteFinderScreen::sync() {
  if (closing_) return;
  const bool hasServers = !subscriptionServers().isEmpty();
  noServers_->setVisible(!hasServers);
  serversPart_->setVisible(hasServers);
  syncLocations();

  for (int i = 0; i < depthChoices_.size(); ++i) {
    const TestDepth d = allTestDepths[size_t(i)];
    depthChoices_[i]->setSelected(d == depth_);
    depthChoices_[i]->setOnTap(running_ ? std::function<void()>{} : [this, d] {
      depth_ = d;
      sync();
    });
  }
  depthCard_->footnote()->setPlainText(hint(depth_));
  for (int i = 0; i < concurrencyChoices_.size(); ++i) {
    const int n = kConcurrencies[i];
    concurrencyChoices_[i]->setSelected(n == concurrency_);
    concurrencyChoices_[i]->setOnTap(running_ ? std::function<void()>{} : [this, n] {
      concurrency_ = n;
      sync();
    });
  }

  progressPart_->setVisible(running_);
  progressBar_->setValue(progress_);
  progressLabel_->setPlainText(progressText(progress_));
  start_->setVisible(!running_);
  start_->setText(results_.isEmpty() ? kStart : kAgain);
  start_->setAccessibleName(start_->text());
  start_->setOnPressed(idle() ? std::function<void()>([this] { run(); }) : std::function<void()>{});
  warning_->setVisible(!idle() && !running_);

  resultsPart_->setVisible(!results_.isEmpty());
  syncRows();
  auto_->setVisible(state_.pinnedServerId().has_value());
  auto_->setEnabled(idle());
}

void RouteFinderScreen::syncLocations() {
  const QStringList offered = locations();
  locationsCard_->setVisible(!offered.isEmpty());
  if (offered != shownLocations_) {
    for (Chip* c : locationChoices_) {
      c->hide();
      c->deleteLater();
    }
    locationChoices_.clear();
    for (const QString& key : offered) {
      auto* c = new Chip(locationName(key), key == location_, theme::choiceChipStyle);
      c->setObjectName(key);
      locationsFlow_->addWidget(c);
      locationChoices_.append(c);
    }
    shownLocations_ = offered;
  }
  for (Chip* c : locationChoices_) {
    const QString key = c->objectName();
    c->setSelected(location_ == key);
    c->setOnTap(running_ ? std::function<void()>{} : [this, key] {
      location_ = key;
      sync();
    });
  }
}

void RouteFinderScreen::syncRows() {
  const bool canPin = idle() && !running_;
  const std::optional<QString>& pinned = state_.pinnedServerId();
  // Rebuilt only when what they show changes; a row's own tap may be what changed it.
  QString key = QString::number(resultsSerial_) +
                (canPin ? QLatin1Char('+') : QLatin1Char('-')) + pinned.value_or(QString());
  if (key == rowsKey_) return;
  rowsKey_ = key;
  for (ResultRow* row : rows_) {
    row->hide();
    row->deleteLater();
  }
  rows_.clear();
  for (int i = 0; i < results_.size(); ++i) {
    const RouteResult& r = results_[i];
    std::function<void()> onTap;
    if (resultPinnable(r, idle(), running_)) {
      const ServerNode server = r.server();
      onTap = [this, server] { state_.pinRoute(server); };
    }
    auto* row = new ResultRow(i + 1, r, pinned && *pinned == r.server().id, std::move(onTap));
    rowsLayout_->addWidget(row);
    rows_.append(row);
  }
}

}  // namespace velmor
