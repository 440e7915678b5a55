#include "controls/connect_button.h"

#include "controls/fa.h"
#include "controls/gradient.h"
#include "controls/icons.h"
#include "controls/paint.h"
#include "controls/ui.h"
#include "core/games.h"

#include <QConicalGradient>
#include <QGraphicsEffect>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace velmor {

namespace {

const QString kConnect = QStringLiteral("اتصال");
const QString kDisconnect = QStringLiteral("قطع اتصال");

// The halo's shadows reach far beyond the button's square; this effect draws them under the
// button, outside its rectangle, without taking room in the layout.
class HaloEffect : public QGraphicsEffect {
 public:
  using Paint = std::function<void(QPainter&, const QRectF& source)>;
  HaloEffect(Paint paint, QObject* parent) : QGraphicsEffect(parent), paint_(std::move(paint)) {}

  QRectF boundingRectFor(const QRectF& rect) const override {
    using namespace theme::connectButton;
    const qreal reach = halo / 2 + haloCyanSpread + std::ceil(3 * blurSigma(haloCyanBlur));
    const QPointF c = rect.center();
    return rect.united(QRectF(c.x() - reach, c.y() - reach, 2 * reach, 2 * reach));
  }

 protected:
  void draw(QPainter* painter) override {
    painter->save();
    paint_(*painter, sourceBoundingRect(Qt::LogicalCoordinates));
    painter->restore();
    drawSource(painter);
  }

 private:
  Paint paint_;
};

// Qt's conical gradient runs counter-clockwise; the ring's stops are given clockwise.
QConicalGradient clockwiseSweep(const QPointF& centre, const QGradientStops& stops) {
  QConicalGradient g(centre, 0);
  for (const auto& [at, color] : stops) g.setColorAt(1.0 - at, color);
  return g;
}

QColor transparent(QRgb rgb) { return theme::withOpacity(rgb, 0); }

}  // namespace

// ---- ConnectButton

ConnectButtonLook connectButtonLook(VpnState state) {
  using namespace theme::connectButton;
  const bool on = state == VpnState::connected;
  const bool busy = isBusy(state);
  const bool error = state == VpnState::error;
  ConnectButtonLook l;
  if (on || busy) {
    l.halo.append({theme::withOpacity(theme::violet, on ? haloConnectedOpacity : haloBusyOpacity), haloBlur, haloSpread});
  }
  if (on) l.halo.append({theme::withOpacity(theme::cyan, haloCyanOpacity), haloCyanBlur, haloCyanSpread});
  l.ringOpacity = on || busy ? ringOnOpacity : error ? ringErrorOpacity : ringIdleOpacity;
  if (error) {
    l.ring = ConnectButtonLook::Ring::solid;
    l.ringColor = theme::color(theme::bad);
  } else if (busy) {
    l.ring = ConnectButtonLook::Ring::arc;
    l.ringStops = {{0.0, transparent(theme::cyan)},
                   {0.35, theme::color(theme::cyan)},
                   {0.65, theme::color(theme::violet)},
                   {0.92, theme::color(theme::pink)},
                   {1.0, transparent(theme::pink)}};
  } else {
    l.ring = ConnectButtonLook::Ring::fullSweep;
    l.ringStops = {{0.0, theme::color(theme::cyan)},
                   {1.0 / 3, theme::color(theme::violet)},
                   {2.0 / 3, theme::color(theme::pink)},
                   {1.0, theme::color(theme::cyan)}};
  }
  l.coreGradient = on;
  l.highlightOpacity = on ? highlightOnOpacity : highlightOffOpacity;
  l.symbol = on ? ConnectButtonLook::Symbol::background
                : error ? ConnectButtonLook::Symbol::bad : ConnectButtonLook::Symbol::gradient;
  l.spokenName = on ? kDisconnect : kConnect;
  return l;
}

std::optional<std::chrono::milliseconds> spinPeriod(VpnState state) {
  if (isBusy(state)) return theme::connectButton::busySpin;
  if (state == VpnState::connected) return theme::connectButton::connectedSpin;
  return std::nullopt;
}

ConnectButton::ConnectButton(VpnState state, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), state_(state) {
  using namespace theme::connectButton;
  setObjectName(QStringLiteral("connectButton"));
  setFixedSize(sizeHint());
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  previous_ = connectButtonLook(state);
  ringOpacityFrom_ = previous_.ringOpacity;

  spin_.setStartValue(0.0);
  spin_.setEndValue(1.0);
  spin_.setLoopCount(-1);
  spin_.setDuration(int(connectedSpin.count()));
  connect(&spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });

  scaleAnimation_.setDuration(int(pressAnimation.count()));
  connect(&scaleAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    scale_ = v.toReal();
    update();
  });
  auto pressTo = [this](qreal target) {
    scaleAnimation_.stop();
    scaleAnimation_.setStartValue(scale_);
    scaleAnimation_.setEndValue(target);
    scaleAnimation_.start();
  };
  connect(this, &QAbstractButton::pressed, this, [pressTo] { pressTo(pressedScale); });
  connect(this, &QAbstractButton::released, this, [pressTo] { pressTo(1.0); });

  for (auto [animation, duration] : {std::pair{&halo_, theme::connectButton::haloAnimation},
                                     std::pair{&ring_, theme::connectButton::ringAnimation},
                                     std::pair{&core_, theme::connectButton::coreAnimation}}) {
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(int(duration.count()));
    connect(animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
  }
  core_.setEasingCurve(QEasingCurve::OutCubic);
  // At rest from the start: nothing to animate towards.
  for (QVariantAnimation* a : {&halo_, &ring_, &core_}) a->setCurrentTime(a->duration());

  connect(this, &QAbstractButton::clicked, this, [this] {
    if (!onTap_) return;
    if (haptics_) haptics_(Haptic::medium);
    auto action = onTap_;
    action();
  });
  setGraphicsEffect(new HaloEffect(
      [this](QPainter& p, const QRectF& source) {
        const qreal t = halo_.currentValue().toReal();
        p.translate(source.topLeft());
        paintHalo(p, previous_, 1.0 - t);
        paintHalo(p, look(), t);
      },
      this));
  setOnTap(std::move(onTap));
  _sync();
}

void ConnectButton::setState(VpnState state) {
  if (state == state_) return;
  const ConnectButtonLook before = look();
  // A change still under way starts the next one from its target.
  previous_ = before;
  ringOpacityFrom_ = ringOpacityFrom_ + (before.ringOpacity - ringOpacityFrom_) * ring_.currentValue().toReal();
  state_ = state;
  if (state == VpnState::connected && haptics_) haptics_(Haptic::light);
  for (QVariantAnimation* a : {&halo_, &ring_, &core_}) restart(*a);
  _sync();
}

void ConnectButton::restart(QVariantAnimation& animation) {
  animation.stop();
  animation.setCurrentTime(0);
  animation.start();
}

void ConnectButton::setOnTap(std::function<void()> onTap) {
  onTap_ = std::move(onTap);
  setEnabled(bool(onTap_));
  if (!onTap_ && !qFuzzyCompare(scale_, 1.0)) {
    scaleAnimation_.stop();
    scale_ = 1.0;
    update();
  }
}

void ConnectButton::_sync() {
  const std::optional<std::chrono::milliseconds> period = spinPeriod(state_);
  if (!period) {
    // Stands still at the angle it has reached.
    if (spin_.state() == QAbstractAnimation::Running) spin_.pause();
  } else if (spin_.duration() != int(period->count()) || spin_.state() != QAbstractAnimation::Running) {
    const qreal at = spin_.currentValue().toReal();
    spin_.stop();
    spin_.setDuration(int(period->count()));
    spin_.start();
    spin_.setCurrentTime(int(std::lround(at * spin_.duration())));
  }
  const QString name = look().spokenName;
  if (accessibleName() != name) setAccessibleName(name);
  update();
}

qreal ConnectButton::angle() const { return spin_.currentValue().toReal() * 2 * std::numbers::pi; }

QSize ConnectButton::sizeHint() const {
  const int s = int(theme::connectButton::box);
  return QSize(s, s);
}

void ConnectButton::paintHalo(QPainter& p, const ConnectButtonLook& l, qreal opacity) {
  if (opacity <= 0 || l.halo.isEmpty()) return;
  using namespace theme::connectButton;
  p.save();
  p.setOpacity(p.opacity() * opacity);
  const QPointF c(box / 2, box / 2);
  p.translate(c);
  p.scale(scale_, scale_);
  for (const HaloShadow& s : l.halo) {
    const qreal r = halo / 2 + s.spread;
    drawRoundedShadow(p, QRectF(-r, -r, 2 * r, 2 * r), r, s.color, s.blur, 0);
  }
  p.restore();
}

void ConnectButton::paintCore(QPainter& p, const ConnectButtonLook& l, qreal opacity) {
  if (opacity <= 0) return;
  using namespace theme::connectButton;
  p.save();
  p.setOpacity(p.opacity() * opacity);
  const qreal r = core / 2;
  const QRectF disc(-r, -r, core, core);
  if (l.coreGradient) {
    const qreal sr = r + coreShadowSpread;
    drawRoundedShadow(p, QRectF(-sr, -sr, 2 * sr, 2 * sr), sr, theme::withOpacity(theme::black, coreShadowOpacity),
                      coreShadowBlur, coreShadowOffset);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::brandGradient(disc));
    p.drawEllipse(disc);
  } else {
    QLinearGradient g(disc.topRight(), disc.bottomLeft());
    g.setColorAt(0, theme::color(coreTop));
    g.setColorAt(1, theme::color(theme::surface));
    p.setPen(QPen(theme::color(theme::hairline), 1));
    p.setBrush(g);
    p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
  }
  // The highlight: placed against the core's physical top and right.
  const QRectF hbox(disc.right() - highlightRight - highlightBoxWidth, disc.top() + highlightTop, highlightBoxWidth,
                    highlightBoxHeight);
  const QRectF spot(hbox.center().x() - highlight / 2, hbox.center().y() - highlight / 2, highlight, highlight);
  QRadialGradient shine(spot.center(), highlight / 2);
  shine.setColorAt(0, theme::withOpacity(theme::white, l.highlightOpacity));
  shine.setColorAt(1, theme::withOpacity(theme::white, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(shine);
  p.drawEllipse(spot);
  const QRectF icon(-symbol / 2, -symbol / 2, symbol, symbol);
  switch (l.symbol) {
    case ConnectButtonLook::Symbol::background: drawIcon(p, Icon::power, icon, theme::color(theme::background)); break;
    case ConnectButtonLook::Symbol::bad: drawIcon(p, Icon::power, icon, theme::color(theme::bad)); break;
    case ConnectButtonLook::Symbol::gradient: drawGradientIcon(p, Icon::power, icon); break;
  }
  p.restore();
}

void ConnectButton::paintEvent(QPaintEvent*) {
  using namespace theme::connectButton;
  const ConnectButtonLook l = look();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(width() / 2.0, height() / 2.0);
  p.scale(scale_, scale_);

  // Ring, turned by the spin.
  const qreal ringT = ring_.currentValue().toReal();
  const qreal ringOpacity = ringOpacityFrom_ + (l.ringOpacity - ringOpacityFrom_) * ringT;
  {
    p.save();
    p.rotate(angle() * 180 / std::numbers::pi);
    p.setOpacity(ringOpacity);
    const qreal r = ring / 2;
    const QRectF disc(-r, -r, ring, ring);
    p.setPen(Qt::NoPen);
    if (l.ring == ConnectButtonLook::Ring::solid) {
      p.setBrush(l.ringColor);
    } else {
      p.setBrush(clockwiseSweep(QPointF(0, 0), l.ringStops));
    }
    p.drawEllipse(disc);
    p.restore();
  }
  // Inner disc: only a band of the ring shows.
  const qreal ir = inner / 2;
  p.setPen(Qt::NoPen);
  p.setBrush(theme::color(theme::background));
  p.drawEllipse(QRectF(-ir, -ir, inner, inner));

  const qreal coreT = core_.currentValue().toReal();
  paintCore(p, previous_, 1.0 - coreT);
  paintCore(p, l, coreT);

  if (hasFocus()) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(theme::withOpacity(theme::violet, 0.6), 1.5));
    p.drawEllipse(QRectF(-ir, -ir, inner, inner));
  }
}

// ---- _StatusText

QString statusClock(std::chrono::milliseconds elapsed) {
  using namespace std::chrono;
  const qint64 total = std::max<qint64>(0, duration_cast<seconds>(elapsed).count());
  const qint64 h = total / 3600, m = total / 60 % 60, s = total % 60;
  auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  return faDigits(two(h) + QLatin1Char(':') + two(m) + QLatin1Char(':') + two(s));
}

StatusLines statusLines(VpnState state, std::optional<std::chrono::milliseconds> connectedFor, const QString& region) {
  StatusLines l;
  switch (state) {
    case VpnState::disconnected:
      l.headline = QStringLiteral("آمادهی بازی");
      l.subline = QStringLiteral("برای اتصال، دکمه رو بزن");
      break;
    case VpnState::connecting:
      l.headline = QStringLiteral("در حال اتصال…");
      l.subline = QStringLiteral("چند لحظه صبر کن");
      break;
    case VpnState::connected:
      l.headline = QStringLiteral("وصل شدی");
      l.gradient = true;
      l.subline = QStringLiteral("مسیر اختصاصی ") + regionName(region);
      break;
    case VpnState::disconnecting:
      l.headline = QStringLiteral("در حال قطع اتصال…");
      break;
    case VpnState::error:
      l.headline = QStringLiteral("اتصال برقرار نشد");
      l.headlineColor = theme::bad;
      l.subline = QStringLiteral("دوباره روی دکمه بزن");
      break;
  }
  if (connectedFor) l.subline += QStringLiteral("  ·  ") + statusClock(*connectedFor);
  return l;
}

_Headline::_Headline(QWidget* parent) : QWidget(parent) {
  fade_.setStartValue(0.0);
  fade_.setEndValue(1.0);
  fade_.setDuration(int(theme::status::headlineFade.count()));
  connect(&fade_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  connect(&fade_, &QVariantAnimation::finished, this, [this] {
    previous_.reset();
    update();
  });
  setFixedHeight(int(std::ceil(theme::display(theme::status::headlineSize, theme::text, theme::status::headlineHeight).lineHeight())));
}

void _Headline::setLines(const StatusLines& lines) {
  // Identified by its text: only a change of text animates.
  const bool changed = lines.headline != current_.headline || lines.gradient != current_.gradient ||
                       lines.headlineColor != current_.headlineColor;
  if (!changed) return;
  if (!current_.headline.isEmpty()) {
    previous_ = current_;
    fade_.stop();
    fade_.setCurrentTime(0);
    fade_.start();
  }
  current_ = lines;
  setAccessibleName(current_.headline);
  update();
}

QSize _Headline::sizeHint() const { return QSize(320, height()); }

void _Headline::paintLine(QPainter& p, const StatusLines& lines, qreal opacity) {
  if (opacity <= 0) return;
  const theme::TextStyle style =
      theme::display(theme::status::headlineSize, lines.headlineColor, theme::status::headlineHeight);
  p.save();
  p.setOpacity(opacity);
  if (lines.gradient) {
    const QImage image = brandMasked(textShape(lines.headline, style, devicePixelRatioF()));
    const QSizeF s = image.deviceIndependentSize();
    p.drawImage(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), image);
  } else {
    p.setFont(style.font());
    p.setPen(theme::color(lines.headlineColor));
    p.drawText(rect(), Qt::AlignCenter, lines.headline);
  }
  p.restore();
}

void _Headline::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal t = previous_ ? fade_.currentValue().toReal() : 1.0;
  if (previous_) paintLine(p, *previous_, 1.0 - t);
  paintLine(p, current_, t);
}

_StatusText::_StatusText(VpnState state, std::optional<TimePoint> connectedAt, QString region, Clock now,
                         QWidget* parent)
    : QWidget(parent), state_(state), connectedAt_(connectedAt), region_(std::move(region)), now_(std::move(now)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  headline_ = new _Headline(this);
  subline_ = new TextLabel(QString(), theme::body(theme::status::sublineSize, theme::muted));
  subline_->setAlignment(Qt::AlignCenter);
  column->addWidget(headline_);
  column->addWidget(subline_);
  _syncTimer();
  redraw();
}

void _StatusText::setInputs(VpnState state, std::optional<TimePoint> connectedAt, QString region) {
  state_ = state;
  connectedAt_ = connectedAt;
  region_ = std::move(region);
  _syncTimer();
  redraw();
}

StatusLines _StatusText::lines() const {
  std::optional<std::chrono::milliseconds> elapsed;
  if (connectedAt_) elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now_() - *connectedAt_);
  return statusLines(state_, elapsed, region_);
}

void _StatusText::_syncTimer() {
  if (!connectedAt_) {
    delete timer_;
    timer_ = nullptr;
    return;
  }
  if (timer_) return;
  timer_ = new QTimer(this);
  timer_->setInterval(int(theme::status::clockTick.count()));
  connect(timer_, &QTimer::timeout, this, [this] {
    if (isVisible()) redraw();
  });
  timer_->start();
}

void _StatusText::redraw() {
  const StatusLines l = lines();
  headline_->setLines(l);
  subline_->setPlainText(l.subline);
}

}  // namespace velmor
