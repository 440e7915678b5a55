#include "screens/home/home_screen.h"

#include "controls/connect_button.h"
#include "controls/fa.h"
#include "controls/game_card.h"
#include "controls/gradient.h"
#include "screens/home/live_card.h"
#include "controls/logo.h"
#include "controls/paint.h"
#include "controls/spinner.h"
#include "controls/text_field.h"
#include "core/app_state.h"
#include "core/games.h"
#include "screens/route_finder_screen.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace velmor {

namespace {

const QString kAuto = QStringLiteral("auto");
const QString kProtected = QStringLiteral("محافظت فعال");
const QString kInactive = QStringLiteral("غیرفعال");
const QString kPing = QStringLiteral("پینگ");
const QString kMeasure = QStringLiteral("بسنج");
const QString kMilliseconds = QStringLiteral("میلیثانیه");
const QString kGreat = QStringLiteral("عالی");
const QString kOk = QStringLiteral("خوب");
const QString kHigh = QStringLiteral("بالا");
const QString kServer = QStringLiteral("سرور");
const QString kSmart = QStringLiteral("هوشمند");
const QString kManual = QStringLiteral("دستی");
const QString kSubscription = QStringLiteral("اشتراک");
const QString kDaysLeft = QStringLiteral("روز مونده");
const QString kNone = QStringLiteral("—");
const QString kAutoLabel = QStringLiteral("خودکار");
const QString kBestRoute = QStringLiteral("پیدا کردن بهترین مسیر");
const QString kPinned = QStringLiteral("مسیر انتخابی: ");
const QString kTestAll = QStringLiteral("همهی مسیرها رو تست کن، بهترین رو انتخاب کن");
const QString kAntiLag = QStringLiteral("ضد لگ · چندمسیره");
const QString kAntiLagOn = QStringLiteral("هر بستهی بازی همزمان از چند مسیر میره");
const QString kAntiLagOff = QStringLiteral("خاموشه · فقط یک مسیر");
const QString kAntiLagLocked = QStringLiteral("برای عوض کردن، اول اتصال رو قطع کن");
const QString kAutoSwitch = QStringLiteral("تعویض خودکار مسیر");
const QString kAutoSwitchOn = QStringLiteral("اگه سرور جواب نده، خودکار میره روی بعدی");
const QString kAutoSwitchOff = QStringLiteral("خاموشه");
const QString kYourGames = QStringLiteral("بازیهای تو");
const QString kAll = QStringLiteral("همه ‹");

QColor mix(const QColor& a, const QColor& b, qreal t) {
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                          float(a.blueF() + (b.blueF() - a.blueF()) * t),
                          float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

void startFromZero(QVariantAnimation& a) {
  a.stop();
  a.setCurrentTime(0);
  a.start();
}

}  // namespace

// ---- StatusPill

StatusPillLook statusPillLook(VpnState state) {
  StatusPillLook l;
  l.glow = state == VpnState::connected;
  l.dot = theme::color(state == VpnState::connected ? theme::good : state == VpnState::error ? theme::bad : theme::dim);
  l.label = state == VpnState::connected ? kProtected : kInactive;
  return l;
}

StatusPill::StatusPill(VpnState state, QWidget* parent) : QWidget(parent), state_(state), from_(statusPillLook(state)) {
  setObjectName(QStringLiteral("statusPill"));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  change_.setStartValue(0.0);
  change_.setEndValue(1.0);
  change_.setDuration(int(theme::home::pillAnimation.count()));
  change_.setCurrentTime(change_.duration());
  connect(&change_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  setAccessibleName(look().label);
}

void StatusPill::setState(VpnState state) {
  if (state == state_) return;
  from_ = look();
  state_ = state;
  setAccessibleName(look().label);
  updateGeometry();
  startFromZero(change_);
}

QSize StatusPill::sizeHint() const {
  using namespace theme::home;
  const QFontMetricsF m(theme::body(pillLabel, theme::text, 600).font());
  const qreal w = 2 * pillPadH + pillDot + pillDotGap + m.horizontalAdvance(look().label);
  return QSize(int(std::ceil(w)), int(std::ceil(m.height() + 2 * pillPadV)));
}

void StatusPill::paintEvent(QPaintEvent*) {
  using namespace theme::home;
  const StatusPillLook l = look();
  const qreal t = change_.currentValue().toReal();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal radius = std::min<qreal>(pillRadius, r.height() / 2);
  p.setPen(QPen(theme::color(theme::hairline), 1));
  p.setBrush(theme::color(theme::fill));
  p.drawRoundedRect(r, radius, radius);
  // Dot at the start side, then the label.
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const qreal dotX = rtl ? width() - pillPadH - pillDot : pillPadH;
  const QRectF dot(dotX, (height() - pillDot) / 2, pillDot, pillDot);
  const qreal glow = (from_.glow ? 1 - t : 0) + (l.glow ? t : 0);
  if (glow > 0) {
    p.save();
    p.setOpacity(glow);
    drawRoundedShadow(p, dot, pillDot / 2, l.glow ? l.dot : from_.dot, pillGlowBlur, 0);
    p.restore();
  }
  p.setPen(Qt::NoPen);
  p.setBrush(mix(from_.dot, l.dot, t));
  p.drawEllipse(dot);
  p.setFont(theme::body(pillLabel, theme::text, 600).font());
  p.setPen(theme::color(theme::text));
  const QRectF text = rtl ? QRectF(pillPadH, 0, width() - 2 * pillPadH - pillDot - pillDotGap, height())
                          : QRectF(pillPadH + pillDot + pillDotGap, 0, width() - 2 * pillPadH - pillDot - pillDotGap, height());
  p.drawText(text, Qt::AlignCenter, l.label);
}

// ---- PingCard

PingCardLook pingCardLook(std::optional<int> ping, bool measuring) {
  PingCardLook l;
  l.tappable = !measuring;
  if (measuring) {
    l.line = PingCardLook::Line::spinner;
  } else if (!ping) {
    l.line = PingCardLook::Line::measure;
    l.value = kMeasure;
    l.valueColor = theme::color(theme::cyan);
  } else {
    l.line = PingCardLook::Line::ping;
    l.value = faDigits(QString::number(*ping));
    l.valueColor = theme::pingColor(ping, theme::muted);
  }
  if (!ping) {
    l.caption = kMilliseconds;
    l.captionColor = theme::color(theme::dim);
  } else {
    switch (theme::pingBand(ping)) {
      case theme::PingBand::low: l.caption = kGreat; break;
      case theme::PingBand::middling: l.caption = kOk; break;
      default: l.caption = kHigh; break;
    }
    l.captionColor = theme::pingColor(ping, theme::dim);
  }
  return l;
}

PingCard::PingCard(std::optional<int> ping, bool measuring, std::function<void()> onMeasure, QWidget* parent)
    : Panel(parent, QMargins(14, 10, 14, 12)), ping_(ping), measuring_(measuring), onMeasure_(std::move(onMeasure)) {
  setObjectName(QStringLiteral("pingCard"));
  content()->addWidget(new TextLabel(kPing, theme::body(theme::home::cardTitle, theme::muted)));
  auto* line = new QWidget;
  line->setFixedHeight(theme::home::cardLine);
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  value_ = new TextLabel(QString(), theme::display(theme::home::pingValue, theme::text, 1.1));
  spinner_ = new Spinner(theme::home::measureSpinner, theme::home::measureStroke, theme::violet);
  row->addWidget(value_, 0, Qt::AlignVCenter);
  row->addWidget(spinner_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  content()->addWidget(line);
  caption_ = new TextLabel(QString(), theme::body(theme::home::cardCaption, theme::dim));
  content()->addWidget(caption_);
  setInputs(ping, measuring);
}

void PingCard::setInputs(std::optional<int> ping, bool measuring) {
  ping_ = ping;
  measuring_ = measuring;
  const PingCardLook l = look();
  spinner_->setVisible(l.line == PingCardLook::Line::spinner);
  value_->setVisible(l.line != PingCardLook::Line::spinner);
  value_->setPlainText(l.value);
  value_->setStyle(l.line == PingCardLook::Line::measure
                       ? theme::body(theme::home::measureWord, l.valueColor.rgba(), 700)
                       : theme::display(theme::home::pingValue, l.valueColor.rgba(), 1.1));
  caption_->setPlainText(l.caption);
  theme::TextStyle c = caption_->style();
  c.color = l.captionColor.rgba();
  caption_->setStyle(c);
  // Taps are ignored while a measurement runs; it stays a button for assistive tools.
  setOnTap([this] {
    if (!look().tappable) return;
    if (auto action = onMeasure_) action();
  });
  setSpokenName(kPing + QLatin1Char(' ') + (l.line == PingCardLook::Line::spinner ? QString() : l.value));
}

// ---- InfoCard

FitText::FitText(QString text, theme::TextStyle style, int height, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), style_(std::move(style)) {
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(text_);
}

void FitText::setText(const QString& text) {
  if (text_ == text) return;
  text_ = text;
  setAccessibleName(text_);
  update();
}

qreal FitText::fitScale() const {
  const qreal w = QFontMetricsF(style_.font()).horizontalAdvance(text_);
  if (w <= 0 || w <= width()) return 1.0;
  return width() / w;
}

QSize FitText::sizeHint() const {
  return QSize(int(std::ceil(QFontMetricsF(style_.font()).horizontalAdvance(text_))), height());
}

QSize FitText::minimumSizeHint() const { return QSize(0, height()); }

void FitText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  const qreal s = fitScale();
  const QFontMetricsF m(style_.font());
  const qreal w = m.horizontalAdvance(text_);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // Scaled about the start side's middle, so the value stays aligned to the start.
  p.translate(rtl ? width() : 0, height() / 2.0);
  p.scale(s, s);
  p.setFont(style_.font());
  p.setPen(theme::color(style_.color));
  const qreal lh = m.height();
  p.drawText(QRectF(rtl ? -w : 0, -lh / 2, w, lh), Qt::AlignCenter, text_);
}

InfoCard::InfoCard(const QString& title, const QString& value, const QString& caption, QWidget* parent)
    : Panel(parent, QMargins(14, 10, 14, 12)) {
  content()->addWidget(new TextLabel(title, theme::body(theme::home::cardTitle, theme::muted)));
  value_ = new FitText(value, theme::display(theme::home::infoValue, theme::text, 1.1), theme::home::cardLine);
  content()->addWidget(value_);
  caption_ = new TextLabel(caption, theme::body(theme::home::cardCaption, theme::dim));
  content()->addWidget(caption_);
  setSpokenName(title);
}

void InfoCard::setTexts(const QString& value, const QString& caption) {
  value_->setText(value);
  caption_->setPlainText(caption);
}

// ---- RegionPicker

QStringList regionOptions(const AppState& state) {
  QStringList options{kAuto};
  options.append(state.regions());
  return options;
}

QString selectedRegionOption(const AppState& state) {
  return regionOptions(state).contains(state.regionChoice()) ? state.regionChoice() : kAuto;
}

RegionPicker::RegionPicker(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("regionPicker"));
  setAccessibleName(QStringLiteral("منطقه"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(sizeHint().height());
  lock_.setDuration(int(theme::home::lockAnimation.count()));
  connect(&lock_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    opacity_ = v.toReal();
    update();
  });
  slide_.setStartValue(0.0);
  slide_.setEndValue(1.0);
  slide_.setDuration(int(theme::home::segmentAnimation.count()));
  slide_.setEasingCurve(QEasingCurve::OutCubic);
  slide_.setCurrentTime(slide_.duration());
  connect(&slide_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  opacity_ = locked() ? theme::home::lockedOpacity : 1.0;
  sync();
}

QString RegionPicker::selected() const { return options_.value(selected_); }

bool RegionPicker::locked() const { return !isIdle(state_.vpnState()); }

QSize RegionPicker::sizeHint() const {
  using namespace theme::home;
  const qreal label = QFontMetricsF(theme::body(segmentLabel, theme::text, 700).font()).height();
  return QSize(300, int(std::ceil(label + 2 * segmentPadV + 2 * pickerPad)));
}

QRectF RegionPicker::segmentRect(int index) const {
  using namespace theme::home;
  const int n = std::max<int>(1, int(options_.size()));
  const qreal w = (width() - 2.0 * pickerPad) / n;
  // Options run from the start side.
  const qreal x = layoutDirection() == Qt::RightToLeft ? width() - pickerPad - (index + 1) * w : pickerPad + index * w;
  return QRectF(x, pickerPad, w, height() - 2.0 * pickerPad);
}

QString RegionPicker::segmentText(int index) const {
  const QString name = options_[index] == kAuto ? kAutoLabel : regionName(options_[index]);
  // With many regions a segment is narrow: a long name ends in an ellipsis inside it.
  const QFontMetricsF m(theme::body(theme::home::segmentLabel, theme::text, 700).font());
  return m.elidedText(name, Qt::ElideRight, std::max<qreal>(0, segmentRect(index).width() - 2 * theme::home::segmentTextPad));
}

void RegionPicker::sync() {
  const QStringList options = regionOptions(state_);
  if (options != options_) {
    for (Pressable* s : segments_) {
      s->hide();
      s->deleteLater();
    }
    segments_.clear();
    options_ = options;
    for (const QString& key : options_) {
      auto* s = new Pressable(this);
      s->setObjectName(QStringLiteral("region-") + key);
      s->setSpokenName(key == kAuto ? kAutoLabel : regionName(key));
      s->setOnTap([this, key] {
        if (!locked()) state_.setRegion(key);
      });
      s->show();
      segments_.append(s);
    }
    place();
  }
  const int selected = int(options_.indexOf(selectedRegionOption(state_)));
  if (selected != selected_) {
    const qreal t = slide_.currentValue().toReal();
    slideFrom_ = slideFrom_ + (selected_ - slideFrom_) * t;
    selected_ = selected;
    startFromZero(slide_);
  }
  for (int i = 0; i < segments_.size(); ++i) segments_[i]->setSelected(i == selected_);
  const bool isLocked = locked();
  setEnabled(!isLocked);
  const qreal target = isLocked ? theme::home::lockedOpacity : 1.0;
  if (!qFuzzyCompare(target, opacity_) &&
      !(lock_.state() == QAbstractAnimation::Running && qFuzzyCompare(lock_.endValue().toReal(), target))) {
    lock_.stop();
    lock_.setStartValue(opacity_);
    lock_.setEndValue(target);
    lock_.start();
  }
  update();
}

void RegionPicker::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  place();
}

void RegionPicker::place() {
  for (int i = 0; i < segments_.size(); ++i) segments_[i]->setGeometry(segmentRect(i).toAlignedRect());
}

void RegionPicker::paintEvent(QPaintEvent*) {
  using namespace theme::home;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity_);
  p.setPen(QPen(theme::color(theme::hairline), 1));
  p.setBrush(theme::color(theme::fill));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), pickerRadius, pickerRadius);
  if (options_.isEmpty()) return;
  // The selection slides from the previous segment.
  const qreal t = slide_.currentValue().toReal();
  const qreal at = slideFrom_ + (selected_ - slideFrom_) * t;
  const QRectF a = segmentRect(int(std::floor(at))), b = segmentRect(std::min<int>(int(std::ceil(at)), int(options_.size()) - 1));
  const qreal f = at - std::floor(at);
  const QRectF fillRect(a.left() + (b.left() - a.left()) * f, a.top(), a.width(), a.height());
  p.setPen(Qt::NoPen);
  p.setBrush(theme::brandGradient(fillRect));
  p.drawRoundedRect(fillRect, segmentRadius, segmentRadius);
  p.setFont(theme::body(segmentLabel, theme::text, 700).font());
  for (int i = 0; i < options_.size(); ++i) {
    const qreal on = std::max<qreal>(0, 1 - std::abs(at - i));
    p.setPen(mix(theme::color(theme::muted), theme::color(theme::background), on));
    p.drawText(segmentRect(i), Qt::AlignCenter, segmentText(i));
  }
}

// ---- rows

IconRow::IconRow(Icon icon, const QString& title, QWidget* end, QWidget* parent) : Panel(parent) {
  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  icon_ = new GradientIcon(icon, theme::home::rowIcon);
  row->addWidget(icon_, 0, Qt::AlignVCenter);
  row->addSpacing(theme::home::rowIconGap);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(0);
  lines->addWidget(new TextLabel(title, theme::body(theme::home::rowTitle, theme::text, 600)));
  subtitle_ = new TextLabel(QString(), theme::body(theme::home::rowSubtitle, theme::muted));
  lines->addWidget(subtitle_);
  row->addLayout(lines, 1);
  row->addWidget(end, 0, Qt::AlignVCenter);
  content()->addLayout(row);
  setSpokenName(title);
}

BestRouteButton::BestRouteButton(AppState& state, std::function<void()> onOpen, QWidget* parent)
    : IconRow(Icon::speedometer, kBestRoute, new IconView(Icon::chevronLeft, theme::dim, theme::home::chevron), parent),
      state_(state) {
  setObjectName(QStringLiteral("bestRouteButton"));
  content()->setContentsMargins(14, 12, 14, 12);
  setOnTap(std::move(onOpen));
  sync();
}

void BestRouteButton::sync() {
  const std::optional<ServerNode> pinned = state_.pinnedServer();
  subtitle()->setPlainText(pinned ? kPinned + pinned->name : kTestAll);
}

AntiLagSwitch::AntiLagSwitch(AppState& state, QWidget* parent)
    : IconRow(Icon::altRoute, kAntiLag, new Switch, parent), state_(state) {
  setObjectName(QStringLiteral("antiLagSwitch"));
  content()->setContentsMargins(14, 10, 14, 10);
  switch_ = findChild<Switch*>();
  switch_->setObjectName(QStringLiteral("antiLagSwitchToggle"));
  switch_->setAccessibleName(kAntiLag);
  // On toggled, not clicked: an assistive tool's toggle changes the state without a click.
  connect(switch_, &QAbstractButton::toggled, this, [this](bool on) {
    if (changeable()) state_.setAntiLag(on);
  });
  sync();
}

bool AntiLagSwitch::changeable() const { return isIdle(state_.vpnState()); }

void AntiLagSwitch::sync() {
  const bool on = state_.antiLag();
  const bool can = changeable();
  setHighlighted(on);
  icon()->setIcon(on ? Icon::altRoute : Icon::route);
  subtitle()->setPlainText(!can ? kAntiLagLocked : on ? kAntiLagOn : kAntiLagOff);
  {
    const QSignalBlocker quiet(switch_);
    switch_->setChecked(on);
  }
  switch_->setEnabled(can);
  if (can) {
    setOnTap([this] { state_.setAntiLag(!state_.antiLag()); });
  } else {
    setOnTap({});
  }
  switch_->update();
}

ToggleRow::ToggleRow(bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : IconRow(Icon::autorenew, kAutoSwitch, new Switch, parent), value_(!value), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("autoSwitchRow"));
  content()->setContentsMargins(14, 10, 14, 10);
  switch_ = findChild<Switch*>();
  switch_->setObjectName(QStringLiteral("autoSwitchToggle"));
  switch_->setAccessibleName(kAutoSwitch);
  connect(switch_, &QAbstractButton::toggled, this, [this](bool on) {
    if (auto f = onChanged_) f(on);
  });
  setOnTap([this] {
    if (auto f = onChanged_) f(!value_);
  });
  setValue(value);
}

void ToggleRow::setValue(bool value) {
  if (value == value_) return;
  value_ = value;
  setHighlighted(value);
  subtitle()->setPlainText(value ? kAutoSwitchOn : kAutoSwitchOff);
  const QSignalBlocker quiet(switch_);
  switch_->setChecked(value);
  switch_->update();
}

// ---- HomeScreen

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
  // Always scrollable, so the pull gesture works on a short page too.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->viewport()->setAutoFillBackground(false);
  outer->addWidget(scroll_);
  page_ = new QWidget;
  page_->setObjectName(QStringLiteral("page"));
  page_->setAutoFillBackground(false);
  auto* pageLayout = new QHBoxLayout(page_);
  pageLayout->setContentsMargins(side, top, side, bottom);
  auto* holder = new QWidget;
  holder->setMaximumWidth(maxWidth);
  pageLayout->addStretch(0);
  pageLayout->addWidget(holder, 1);
  pageLayout->addStretch(0);
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  scroll_->setWidget(page_);
  page_->installEventFilter(this);
  scroll_->viewport()->installEventFilter(this);

  // 1. header
  auto* header = new QHBoxLayout;
  header->setSpacing(0);
  pill_ = new StatusPill(state_.vpnState());
  header->addWidget(pill_, 0, Qt::AlignVCenter);
  header->addStretch(1);
  header->addWidget(new Wordmark(wordmark, false), 0, Qt::AlignVCenter);
  header->addSpacing(logoGap);
  header->addWidget(new Logo(logo, false), 0, Qt::AlignVCenter);
  column->addLayout(header);

  // 2, 3. the button and the status line
  column->addSpacing(buttonGap);
  button_ = new ConnectButton(state_.vpnState(), {});
  column->addWidget(button_, 0, Qt::AlignHCenter);
  column->addSpacing(statusGap);
  status_ = new StatusText(state_.vpnState(), state_.connectedAt(), state_.effectiveRegion(),
                            [this] { return state_.now(); });
  column->addWidget(status_);

  // 4. three cards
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

  // 5. live card or last session
  sessionHolder_ = new QWidget;
  sessionSlot_ = new QVBoxLayout(sessionHolder_);
  sessionSlot_->setContentsMargins(0, sectionGap, 0, 0);
  column->addWidget(sessionHolder_);

  // 6-9. the controls of the next connection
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

  // 10, 11. games
  column->addSpacing(gamesGap);
  auto* gamesHeader = new QHBoxLayout;
  gamesHeader->addWidget(new TextLabel(kYourGames, theme::display(gamesTitle)));
  gamesHeader->addStretch(1);
  allGames_ = new QPushButton(kAll);
  allGames_->setObjectName(QStringLiteral("allGamesLink"));
  allGames_->setAccessibleName(kAll);
  allGames_->setCursor(Qt::PointingHandCursor);
  allGames_->setFont(theme::body(gamesLink, theme::muted).font());
  allGames_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 4px 6px; }")
                               .arg(theme::color(theme::muted).name()));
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

  indicator_ = new Spinner(refreshDisc, refreshStroke, theme::violet, this, theme::surface);
  indicator_->setObjectName(QStringLiteral("refreshIndicator"));
  indicator_->hide();

  wheelRest_.setSingleShot(true);
  wheelRest_.setInterval(int(theme::home::wheelRest.count()));
  connect(&wheelRest_, &QTimer::timeout, this, [this] {
    wheelPulled_ = 0;
    wheelSpent_ = false;
  });

  connect(&state_, &AppState::changed, this, &HomeScreen::sync);
  sync();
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
  // While connected, the region of the exit in use: an automatic switch or a ping round may have
  // moved the choice for the next connection away from it.
  const std::optional<ServerNode>& exit = state_.currentServer();
  const QString region = vpn == VpnState::connected && exit ? exit->region : state_.effectiveRegion();
  status_->setInputs(vpn, state_.connectedAt(), region);

  pingCard_->setInputs(state_.pingOf(region), state_.measuring());
  serverCard_->setTexts(regionName(region), state_.regionChoice() == kAuto ? kSmart : kManual);
  const std::optional<Profile>& profile = state_.profile();
  subscriptionCard_->setTexts(profile ? faDigits(QString::number(std::max(0, profile->daysLeft))) : kNone, kDaysLeft);

  // The live card while connected; otherwise the last session's summary, if any.
  const bool connected = vpn == VpnState::connected;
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

  picker_->sync();
  bestRoute_->sync();
  antiLagHolder_->setVisible(state_.antiLagAvailable());
  antiLag_->sync();
  autoSwitch_->setValue(state_.autoSwitch());
  for (int i = 0; i < gameCards_.size(); ++i) gameCards_[i]->setPing(state_.pingOf(gameRegions_[i]));

  if (pullRefreshing_ && !state_.refreshing()) pullRefreshing_ = false;
  indicator_->setVisible(pullRefreshing_);
  if (pullRefreshing_) {
    placeIndicator();
    indicator_->raise();
  }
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
