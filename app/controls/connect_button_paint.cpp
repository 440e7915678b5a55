#include "controls/connect_button.h"

#include "controls/animation.h"
#include "controls/backdrop.h"
#include "controls/fa.h"
#include "controls/gradient.h"
#include "controls/icons.h"
#include "controls/paint.h"
#include "core/games.h"
#include "controls/interaction.h"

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

// Qt's conical gradient runs counter-clockwise; the ring's stops are given clockwise.
QConicalGradient clockwiseSweep(const QPointF& centre, const QGradientStops& stops) {
  QConicalGradient g(centre, 0);
  for (const auto& [at, color] : stops) g.setColorAt(1.0 - at, color);
  return g;
}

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
    p.setOpacity(showsHover(*this) ? std::max(ringOpacity, ringHoverOpacity) : ringOpacity);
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

  if (showsHover(*this)) {
    QPainterPath disc;
    disc.addEllipse(QRectF(-core / 2, -core / 2, core, core));
    paintHover(p, disc);
  }
  // Between the ring's rim and the square's edge.
  if (showsFocusRing(*this)) paintFocusRingEllipse(p, QRectF(-focusRing / 2, -focusRing / 2, focusRing, focusRing));
}

}  // namespace velmor
