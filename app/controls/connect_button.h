#pragma once
// The home screen's power button, which connects and disconnects the tunnel.

#include "core/vpn.h"
#include "theme.h"

#include <QAbstractButton>
#include <QColor>
#include <QGradientStops>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QRegion>
#include <QString>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

namespace velmor {

class Backdrop;
class TextLabel;

namespace detail {
class ConnectHalo;
}

// ---- ConnectButton

// One soft shadow of the halo circle.
struct HaloShadow {
  QColor color;
  qreal blur = 0;
  qreal spread = 0;
};

struct ConnectButtonLook {
  QList<HaloShadow> halo;  // none unless connected or busy
  qreal ringOpacity = 0;
  enum class Ring { solid, arc, fullSweep } ring = Ring::fullSweep;
  QColor ringColor;              // Ring::solid
  QGradientStops ringStops;      // clockwise from the 3 o'clock position, as positions 0 to 1
  bool coreGradient = false;     // the brand gradient (connected) or the dark gradient
  qreal highlightOpacity = 0;
  enum class Symbol { background, bad, gradient } symbol = Symbol::gradient;
  QString spokenName;            // "اتصال" or "قطع اتصال"
};
ConnectButtonLook connectButtonLook(VpnState state);

// The ring's turn per state: 1.1 s while busy, 4 s connected, none (standing still) otherwise.
std::optional<std::chrono::milliseconds> spinPeriod(VpnState state);

class ConnectButton : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Haptic { medium, light };

  ConnectButton(VpnState state, std::function<void()> onTap, QWidget* parent = nullptr);
  ~ConnectButton() override;

  void setState(VpnState state);
  VpnState state() const { return state_; }
  // Without an action the button is disabled: it ignores taps and does not press down.
  void setOnTap(std::function<void()> onTap);
  ConnectButtonLook look() const { return connectButtonLook(state_); }

  // The ring's turn, 0 to 1 per period; pictures and tests step it.
  QVariantAnimation& spin() { return spin_; }
  qreal angle() const;  // radians
  // The drawn scale (0.95 pressed), and its 120 ms animation.
  qreal scale() const { return scale_; }
  QVariantAnimation& scaleAnimation() { return scaleAnimation_; }
  // Progress of the halo, ring and core changes towards the current look, 0 to 1.
  QVariantAnimation& haloAnimation() { return halo_; }
  QVariantAnimation& ringAnimation() { return ring_; }
  QVariantAnimation& coreAnimation() { return core_; }
  // Haptic feedback; a no-op on the desktop. Tests record it.
  void setHaptics(std::function<void(Haptic)> haptics) { haptics_ = std::move(haptics); }
  // The ring's own square, in the button's coordinates: all that a frame of its turn repaints.
  QRect ringSquare() const;
  // Within it, the band where the ring shows between its rim and the inner disc: what a frame of
  // the turn updates.
  QRegion ringBand() const;
  // The halo: a widget of its own under the button, beside it in its parent, reaching beyond the
  // button's square; it repaints only when the halo changes, never for the ring's turn.
  QWidget* haloLayer() const;
  // Draws the halo on `layer`, an ancestor, instead of in the button's parent, whose bounds (a
  // narrow column) would cut it.
  void castHaloOn(QWidget* layer);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  friend class detail::ConnectHalo;
  // The turn, the press and the three state changes.
  void setUpAnimations();
  void sync();
  void paintHalo(QPainter& p, const ConnectButtonLook& look, qreal opacity);
  void paintCore(QPainter& p, const ConnectButtonLook& look, qreal opacity);
  // The inner disc and the core changing from `from` to `to` (t from 0 to 1).
  void paintInner(QPainter& p, const ConnectButtonLook& from, const ConnectButtonLook& to, qreal t);
  void placeHalo();
  // The backdrop the button stands on, if any, and what of it (and of the halo) lies under the
  // button.
  Backdrop* backdrop() const;
  void paintUnderlay(QPainter& p, Backdrop& under, const ConnectButtonLook& look);
  void paintLayers(QPainter& p, const ConnectButtonLook& look);
  const QImage& ringImage(const ConnectButtonLook& look, qreal dpr);
  void adoptHalo();

  VpnState state_;
  ConnectButtonLook previous_;
  std::function<void()> onTap_;
  std::function<void(Haptic)> haptics_;
  QVariantAnimation spin_;
  QVariantAnimation scaleAnimation_;
  QVariantAnimation halo_;
  QVariantAnimation ring_;
  QVariantAnimation core_;
  qreal scale_ = 1.0;
  qreal ringOpacityFrom_ = 0;
  QPointer<detail::ConnectHalo> haloLayer_;
  QPointer<QWidget> haloHost_;  // the ancestor the halo is drawn on, if not the parent
  int spinFrame_ = -1;  // the last connected frame drawn
  // The still layers' images (see paintEvent) and what they were made for.
  struct RingKey {
    std::optional<ConnectButtonLook::Ring> ring;
    qreal dpr = 0;
    bool operator==(const RingKey&) const = default;
  };
  QImage ringImage_;
  RingKey ringImageKey_;
  struct CoreKey {
    std::optional<VpnState> state;
    qreal dpr = 0;
    bool operator==(const CoreKey&) const = default;
  };
  QImage coreImage_;
  CoreKey coreImageKey_;
  struct UnderlayKey {
    QPoint at;  // in the backdrop
    QSize backdrop;
    std::optional<VpnState> state;
    qreal dpr = 0;
    bool operator==(const UnderlayKey&) const = default;
  };
  QImage underlay_;
  UnderlayKey underlayKey_;
};

}  // namespace velmor
