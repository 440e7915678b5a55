#include "controls/connect_button.h"

#include "controls/backdrop.h"
#include "controls/fa.h"
#include "controls/gradient.h"
#include "controls/icons.h"
#include "controls/paint.h"
#include "controls/ui.h"
#include "core/games.h"

#include <QConicalGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <numbers>

namespace velmor {

namespace {

const QString kConnect = QStringLiteral("اتصال");
const QString kDisconnect = QStringLiteral("قطع اتصال");

// Qt's conical gradient runs counter-clockwise; the ring's stops are given clockwise.
QConicalGradient clockwiseSweep(const QPointF& centre, const QGradientStops& stops) {
  QConicalGradient g(centre, 0);
  for (const auto& [at, color] : stops) g.setColorAt(1.0 - at, color);
  return g;
}

QColor transparent(QRgb rgb) { return theme::withOpacity(rgb, 0); }

}  // namespace

namespace detail {

// The halo's shadows reach far beyond the button's square. Drawn by a graphics effect on the
// button they made every frame of the ring's turn repaint the effect's whole area (the cards, the
// headline, the backdrop behind them); as a sibling under the button they repaint only when the
// halo itself changes, and what they paint is the shadows' cached images.
class ConnectHalo : public QWidget {
 public:
  explicit ConnectHalo(ConnectButton* button) : QWidget(button), button_(button) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
  }
  static qreal reach() {
    using namespace theme::connectButton;
    return halo / 2 + std::max(haloSpread, haloCyanSpread) + std::ceil(3 * blurSigma(std::max(haloBlur, haloCyanBlur)));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const qreal t = button_->halo_.currentValue().toReal();
    const bool still = button_->halo_.state() != QAbstractAnimation::Running && t >= 1.0 && button_->scale_ == 1.0;
    if (!still) {
      paintShadows(p, t);
      return;
    }
    // At rest, both shadows as one image.
    const qreal dpr = devicePixelRatioF();
    const QString key = QStringLiteral("%1 %2x%3 @%4").arg(int(button_->state_)).arg(width()).arg(height()).arg(dpr);
    if (key != imageKey_) {
      imageKey_ = key;
      image_ = QImage(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)), QImage::Format_ARGB32_Premultiplied);
      image_.setDevicePixelRatio(dpr);
      image_.fill(Qt::transparent);
      QPainter ip(&image_);
      paintShadows(ip, 1.0);
    }
    p.drawImage(QPointF(0, 0), image_);
  }

 private:
  void paintShadows(QPainter& p, qreal t) {
    // The button's square, centred in this widget.
    const qreal box = theme::connectButton::box;
    p.translate((width() - box) / 2, (height() - box) / 2);
    button_->paintHalo(p, button_->previous_, 1.0 - t);
    button_->paintHalo(p, button_->look(), t);
  }

  ConnectButton* button_;
  QImage image_;
  QString imageKey_;
};

}  // namespace detail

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
  haloLayer_ = new detail::ConnectHalo(this);
  adoptHalo();
  previous_ = connectButtonLook(state);
  ringOpacityFrom_ = previous_.ringOpacity;

  spin_.setStartValue(0.0);
  spin_.setEndValue(1.0);
  spin_.setLoopCount(-1);
  spin_.setDuration(int(connectedSpin.count()));
  // A frame of the turn changes only the ring. The slow turn while connected, which can run for
  // hours beside a game, takes a frame at most every connectedFrame; the fast turn takes every
  // frame the animation gives.
  connect(&spin_, &QVariantAnimation::valueChanged, this, [this] {
    if (state_ == VpnState::connected) {
      const int frame = spin_.currentTime() / int(theme::connectButton::connectedFrame.count());
      if (frame == spinFrame_) return;
      spinFrame_ = frame;
    }
    update(ringBand());
  });

  scaleAnimation_.setDuration(int(pressAnimation.count()));
  connect(&scaleAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    scale_ = v.toReal();
    update();
    if (haloLayer_) haloLayer_->update();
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
  connect(&halo_, &QVariantAnimation::valueChanged, this, [this] {
    if (haloLayer_) haloLayer_->update();
  });
  core_.setEasingCurve(QEasingCurve::OutCubic);
  // At rest from the start: nothing to animate towards.
  for (QVariantAnimation* a : {&halo_, &ring_, &core_}) a->setCurrentTime(a->duration());

  connect(this, &QAbstractButton::clicked, this, [this] {
    if (!onTap_) return;
    if (haptics_) haptics_(Haptic::medium);
    auto action = onTap_;
    action();
  });
  setOnTap(std::move(onTap));
  sync();
}

ConnectButton::~ConnectButton() { delete haloLayer_; }

void ConnectButton::setState(VpnState state) {
  if (state == state_) return;
  const ConnectButtonLook before = look();
  // A change still under way starts the next one from its target.
  previous_ = before;
  ringOpacityFrom_ = ringOpacityFrom_ + (before.ringOpacity - ringOpacityFrom_) * ring_.currentValue().toReal();
  state_ = state;
  if (state == VpnState::connected && haptics_) haptics_(Haptic::light);
  for (QVariantAnimation* a : {&halo_, &ring_, &core_}) restart(*a);
  sync();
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

void ConnectButton::sync() {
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

QRect ConnectButton::ringSquare() const {
  const int side = int(std::ceil(theme::connectButton::ring)) + 2;
  return QRect((width() - side) / 2, (height() - side) / 2, side, side);
}

QRegion ConnectButton::ringBand() const {
  // Two pixels of room each side for the edges' antialiasing and the pressed scale's rounding.
  const QRect outer = ringSquare();
  const int in = int(std::floor(theme::connectButton::inner * std::min<qreal>(scale_, 1.0))) - 4;
  const QRect hole(outer.center().x() + 1 - in / 2, outer.center().y() + 1 - in / 2, in, in);
  return QRegion(outer, QRegion::Ellipse).subtracted(QRegion(hole, QRegion::Ellipse));
}

QWidget* ConnectButton::haloLayer() const { return haloLayer_; }

void ConnectButton::placeHalo() {
  const int side = int(std::ceil(2 * detail::ConnectHalo::reach()));
  const QPoint c = geometry().center();
  haloLayer_->setGeometry(c.x() + 1 - side / 2, c.y() + 1 - side / 2, side, side);
  haloLayer_->stackUnder(this);
}

void ConnectButton::adoptHalo() {
  // The halo lives beside the button, under it, in whatever holds the button; without a holder it
  // waits inside the button, hidden.
  if (!haloLayer_) return;
  haloLayer_->setParent(parentWidget() ? parentWidget() : this);
  haloLayer_->setVisible(parentWidget() && !isHidden());
  if (parentWidget()) placeHalo();
}

bool ConnectButton::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::ParentChange: adoptHalo(); break;
    case QEvent::Move:
    case QEvent::Resize:
      if (parentWidget() && haloLayer_) placeHalo();
      break;
    case QEvent::Show:
      setAttribute(Qt::WA_OpaquePaintEvent, backdrop() != nullptr);
      [[fallthrough]];
    case QEvent::Hide:
      if (parentWidget() && haloLayer_) haloLayer_->setVisible(!isHidden());
      break;
    default: break;
  }
  return QAbstractButton::event(e);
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

namespace {

// Images of the button's still layers, each made once per look and pixel ratio: a frame of the
// ring's turn then costs two image draws instead of a sweep gradient and the core's gradients.
QImage layerImage(qreal side, qreal dpr, const std::function<void(QPainter&)>& paint) {
  const int px = int(std::ceil(side * dpr));
  QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(side / 2, side / 2);
  paint(p);
  return image;
}

}  // namespace

const QImage& ConnectButton::ringImage(const ConnectButtonLook& l, qreal dpr) {
  using namespace theme::connectButton;
  const RingKey key{l.ring, dpr};
  if (!(key == ringImageKey_)) {
    ringImageKey_ = key;
    ringImage_ = layerImage(ring, dpr, [&](QPainter& p) {
      p.setPen(Qt::NoPen);
      if (l.ring == ConnectButtonLook::Ring::solid) {
        p.setBrush(l.ringColor);
      } else {
        p.setBrush(clockwiseSweep(QPointF(0, 0), l.ringStops));
      }
      p.drawEllipse(QRectF(-ring / 2, -ring / 2, ring, ring));
    });
  }
  return ringImage_;
}

void ConnectButton::paintInner(QPainter& p, const ConnectButtonLook& from, const ConnectButtonLook& to, qreal t) {
  using namespace theme::connectButton;
  // Inner disc: only a band of the ring shows.
  p.setPen(Qt::NoPen);
  p.setBrush(theme::color(theme::background));
  p.drawEllipse(QRectF(-inner / 2, -inner / 2, inner, inner));
  paintCore(p, from, 1.0 - t);
  paintCore(p, to, t);
}

Backdrop* ConnectButton::backdrop() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* b = qobject_cast<Backdrop*>(w)) return b;
  }
  return nullptr;
}

void ConnectButton::paintUnderlay(QPainter& p, Backdrop& under, const ConnectButtonLook& l) {
  const QRect part(mapTo(&under, QPoint(0, 0)), size());
  auto paint = [&](QPainter& to) {
    under.paintPart(to, part);
    const qreal t = halo_.currentValue().toReal();
    paintHalo(to, previous_, 1.0 - t);
    paintHalo(to, l, t);
  };
  const bool still = halo_.state() != QAbstractAnimation::Running && scale_ == 1.0;
  if (!still) {
    paint(p);
    return;
  }
  const qreal dpr = devicePixelRatioF();
  const UnderlayKey key{part.topLeft(), under.size(), state_, dpr};
  if (!(key == underlayKey_)) {
    underlayKey_ = key;
    underlay_ = QImage(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)), QImage::Format_ARGB32_Premultiplied);
    underlay_.setDevicePixelRatio(dpr);
    QPainter up(&underlay_);
    up.setRenderHint(QPainter::Antialiasing);
    paint(up);
  }
  p.drawImage(QPointF(0, 0), underlay_);
}

void ConnectButton::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  // Qt's raster engine hands the drawing of many lines at once to its thread pool; for the few
  // pixels of a frame of the turn the handing over costs more than the drawing (two thirds of the
  // CPU time, measured), so the frame is drawn in bands short enough to stay on this thread.
  const int band = std::max(1, int(theme::connectButton::paintBand / devicePixelRatioF()));
  const QRect bounds = e->rect();
  const ConnectButtonLook l = look();
  for (int y = bounds.top(); y <= bounds.bottom(); y += band) {
    p.save();
    p.setClipRect(QRect(bounds.left(), y, bounds.width(), band), Qt::IntersectClip);
    paintLayers(p, l);
    p.restore();
  }
}

void ConnectButton::paintLayers(QPainter& p, const ConnectButtonLook& l) {
  using namespace theme::connectButton;
  const qreal dpr = devicePixelRatioF();
  // Over a backdrop the button paints what lies under it itself (the backdrop and the halo), so a
  // frame of the ring's turn repaints no widget but this one.
  if (testAttribute(Qt::WA_OpaquePaintEvent)) {
    if (Backdrop* under = backdrop()) paintUnderlay(p, *under, l);
  }
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.translate(width() / 2.0, height() / 2.0);
  p.scale(scale_, scale_);

  // Ring, turned by the spin.
  const qreal ringT = ring_.currentValue().toReal();
  const qreal ringOpacity = ringOpacityFrom_ + (l.ringOpacity - ringOpacityFrom_) * ringT;
  {
    p.save();
    p.rotate(angle() * 180 / std::numbers::pi);
    p.setOpacity(ringOpacity);
    p.drawImage(QRectF(-ring / 2, -ring / 2, ring, ring), ringImage(l, dpr));
    p.restore();
  }

  // The inner disc and the core: from the image of the current look once its change has ended.
  const qreal coreT = core_.currentValue().toReal();
  if (core_.state() == QAbstractAnimation::Running || coreT < 1.0) {
    paintInner(p, previous_, l, coreT);
  } else {
    // The core's look follows the state alone.
    const CoreKey key{state_, dpr};
    if (!(coreImageKey_ == key)) {
      coreImageKey_ = key;
      coreImage_ = layerImage(box, dpr, [&](QPainter& cp) { paintInner(cp, l, l, 1.0); });
    }
    p.drawImage(QRectF(-box / 2, -box / 2, box, box), coreImage_);
  }

  if (hasFocus()) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(theme::withOpacity(theme::violet, 0.6), 1.5));
    p.drawEllipse(QRectF(-inner / 2, -inner / 2, inner, inner));
  }
}

// ---- StatusText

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

Headline::Headline(QWidget* parent) : QWidget(parent) {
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

void Headline::setLines(const StatusLines& lines) {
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

QSize Headline::sizeHint() const { return QSize(320, height()); }

void Headline::paintLine(QPainter& p, const StatusLines& lines, qreal opacity) {
  if (opacity <= 0) return;
  const theme::TextStyle style =
      theme::display(theme::status::headlineSize, lines.headlineColor, theme::status::headlineHeight);
  p.save();
  p.setOpacity(opacity);
  if (lines.gradient) {
    const QImage image = gradientText(lines.headline, style, devicePixelRatioF());
    const QSizeF s = image.deviceIndependentSize();
    p.drawImage(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), image);
  } else {
    p.setFont(style.font());
    p.setPen(theme::color(lines.headlineColor));
    p.drawText(rect(), Qt::AlignCenter, lines.headline);
  }
  p.restore();
}

void Headline::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal t = previous_ ? fade_.currentValue().toReal() : 1.0;
  if (previous_) paintLine(p, *previous_, 1.0 - t);
  paintLine(p, current_, t);
}

StatusText::StatusText(VpnState state, std::optional<TimePoint> connectedAt, QString region, Clock now,
                         QWidget* parent)
    : QWidget(parent), state_(state), connectedAt_(connectedAt), region_(std::move(region)), now_(std::move(now)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  headline_ = new Headline(this);
  subline_ = new TextLabel(QString(), theme::body(theme::status::sublineSize, theme::muted));
  subline_->setAlignment(Qt::AlignCenter);
  column->addWidget(headline_);
  column->addWidget(subline_);
  syncTimer();
  redraw();
}

void StatusText::setInputs(VpnState state, std::optional<TimePoint> connectedAt, QString region) {
  state_ = state;
  connectedAt_ = connectedAt;
  region_ = std::move(region);
  syncTimer();
  redraw();
}

StatusLines StatusText::lines() const {
  std::optional<std::chrono::milliseconds> elapsed;
  if (connectedAt_) elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now_() - *connectedAt_);
  return statusLines(state_, elapsed, region_);
}

void StatusText::syncTimer() {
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

void StatusText::redraw() {
  const StatusLines l = lines();
  headline_->setLines(l);
  subline_->setPlainText(l.subline);
}

}  // namespace velmor
