#include "controls/connect_button.h"

#include "controls/accessible.h"
#include "controls/animation.h"
#include "controls/backdrop.h"
#include "controls/fa.h"
#include "controls/gradient.h"
#include "controls/interaction.h"
#include "controls/icons.h"
#include "controls/paint.h"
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
    hideFromAssistiveTools(this);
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
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::TabFocus);
  pressOnEnter(this);
  haloLayer_ = new detail::ConnectHalo(this);
  adoptHalo();
  previous_ = connectButtonLook(state);
  ringOpacityFrom_ = previous_.ringOpacity;

  setUpAnimations();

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

void ConnectButton::setUpAnimations() {
  using namespace theme::connectButton;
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
  sync();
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

void ConnectButton::castHaloOn(QWidget* layer) {
  if (!haloLayer_ || !layer || !layer->isAncestorOf(this)) return;
  haloHost_ = layer;
  // The widgets in between move the button within the layer without moving it in its parent.
  for (QWidget* w = parentWidget(); w && w != layer; w = w->parentWidget()) w->installEventFilter(this);
  adoptHalo();
}

void ConnectButton::placeHalo() {
  const int side = int(std::ceil(2 * detail::ConnectHalo::reach()));
  const QPoint c = haloHost_ ? mapTo(haloHost_, rect().center()) : geometry().center();
  haloLayer_->setGeometry(c.x() + 1 - side / 2, c.y() + 1 - side / 2, side, side);
  // On a far layer, beneath everything on it; beside the button, just under it.
  if (haloHost_)
    haloLayer_->lower();
  else
    haloLayer_->stackUnder(this);
}

void ConnectButton::adoptHalo() {
  // The halo lives beside the button, under it, in whatever holds the button (or on the layer it
  // was cast on); without a holder it waits inside the button, hidden.
  if (!haloLayer_) return;
  QWidget* host = haloHost_ ? haloHost_.data() : parentWidget();
  haloLayer_->setParent(host ? host : this);
  haloLayer_->setVisible(host && !isHidden());
  if (host) placeHalo();
}

bool ConnectButton::eventFilter(QObject* watched, QEvent* e) {
  if (haloHost_ && haloLayer_ && (e->type() == QEvent::Move || e->type() == QEvent::Resize)) placeHalo();
  return QAbstractButton::eventFilter(watched, e);
}

bool ConnectButton::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::ParentChange: adoptHalo(); break;
    case QEvent::Move:
    case QEvent::Resize:
      if ((haloHost_ || parentWidget()) && haloLayer_) placeHalo();
      break;
    case QEvent::Show:
      setAttribute(Qt::WA_OpaquePaintEvent, backdrop() != nullptr);
      [[fallthrough]];
    case QEvent::Hide:
      if ((haloHost_ || parentWidget()) && haloLayer_) haloLayer_->setVisible(!isHidden());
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

}  // namespace velmor
