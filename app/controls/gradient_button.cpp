/*
 * Paints a gradient button whose look is derived from three inputs: its text, whether an action is
 * set, and whether it is busy. The setters here store an input and call sync(), which moves the
 * enabled flag, the opacity fade and the spinner to match. Animation ticks only ask for a repaint,
 * and paintEvent() works the look out anew. Opacity is applied by the graphics effect, not the
 * painter, so a fade tick must hand it to the effect and to the detached shadow, if there is one.
 */
#include "controls/gradient_button.h"

#include "controls/detached_shadow.h"
#include "controls/interaction.h"
#include "controls/shadow_effect.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace velmor {

// Being busy and having no action both refuse presses but look different: with an action and busy,
// enabled is false yet opacity stays 1.0 under the spinner; with no action and not busy, it goes
// to disabledOpacity.
GradientButtonLook gradientButtonLook(const QString& label, bool hasAction, bool busy) {
  GradientButtonLook l;
  l.enabled = hasAction && !busy;
  l.opacity = l.enabled || busy ? 1.0 : theme::button::disabledOpacity;
  l.spinner = busy;
  l.label = label;
  l.labelStyle = theme::display(theme::button::labelSize, theme::background);
  l.spinnerColor = theme::color(theme::background);
  l.radius = theme::button::radius;
  return l;
}

namespace {

ShadowEffect::Look shadowLook() {
  return {theme::button::radius, theme::withOpacity(theme::violet, theme::button::shadowOpacity), theme::button::shadowBlur,
          theme::button::shadowOffset};
}

}  // namespace

GradientButton::GradientButton(const QString& label, QWidget* parent) : QAbstractButton(parent) {
  setText(label);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(theme::button::height);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::TabFocus);
  pressOnEnter(this);
  shadow_ = new ShadowEffect(shadowLook(), this);
  setGraphicsEffect(shadow_);

  opacityAnimation_.setDuration(int(theme::button::opacityAnimation.count()));
  connect(&opacityAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    opacity_ = v.toReal();
    shadow_->setOpacity(opacity_);
    if (detachedShadow_) detachedShadow_->setOpacity(opacity_);
    update();
  });
  spin_.setStartValue(0.0);
  spin_.setEndValue(360.0);
  spin_.setDuration(1000);
  // -1 loops without end, one turn a second, until sync() stops it.
  spin_.setLoopCount(-1);
  connect(&spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (look().enabled && onPressed_) {
      // Runs a copy, because the action may call setOnPressed(), which would replace the function
      // while it is still running.
      auto action = onPressed_;
      action();
    }
  });
  // Set before sync(), which then finds the opacity already at its target, so a new button appears
  // without a fade.
  opacity_ = look().opacity;
  shadow_->setOpacity(opacity_);
  sync();
}

void GradientButton::setOnPressed(std::function<void()> onPressed) {
  onPressed_ = std::move(onPressed);
  sync();
}

void GradientButton::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  sync();
}

void GradientButton::sync() {
  const GradientButtonLook l = look();
  setEnabled(l.enabled);
  // Where the opacity is heading, not where it is: a fade that has not ticked yet still reads its start.
  const qreal heading =
      opacityAnimation_.state() == QAbstractAnimation::Running ? opacityAnimation_.endValue().toReal() : opacity_;
  // A fade already bound for the right value is left alone. Otherwise a new one starts from the
  // opacity shown now: a fade caught at 0.7 turns round there, without a jump.
  if (!qFuzzyCompare(l.opacity, heading)) {
    opacityAnimation_.stop();
    opacityAnimation_.setStartValue(opacity_);
    opacityAnimation_.setEndValue(l.opacity);
    opacityAnimation_.start();
  }
  if (l.spinner) {
    if (spin_.state() != QAbstractAnimation::Running) spin_.start();
  } else {
    spin_.stop();
  }
  setAccessibleDescription(l.spinner ? QStringLiteral("busy") : QString());
  update();
}

void GradientButton::castShadowOn(QWidget* layer) {
  if (detachedShadow_) return;
  detachedShadow_ = new DetachedShadow(this, layer, shadowLook());
  // Later ticks reach this shadow through valueChanged; until one comes it needs the present
  // value.
  detachedShadow_->setOpacity(opacity_);
  // The effect stays for the button's own opacity; its shadow is drawn by the layer now.
  ShadowEffect::Look none = shadowLook();
  none.color = Qt::transparent;
  shadow_->setLook(none);
}

QSize GradientButton::sizeHint() const { return QSize(200, theme::button::height); }

void GradientButton::paintEvent(QPaintEvent*) {
  const GradientButtonLook l = look();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The button's opacity is the effect's, which covers the shadow and this drawing together.
  const QRectF r = rect();
  p.setPen(Qt::NoPen);
  p.setBrush(theme::brandGradient(r));
  p.drawRoundedRect(r, l.radius, l.radius);
  if (isDown()) {
    p.setBrush(theme::withOpacity(theme::white, 0.12));
    p.drawRoundedRect(r, l.radius, l.radius);
  }
  if (l.spinner) {
    const qreal s = theme::button::spinner;
    const QRectF box(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
    QPen pen(l.spinnerColor, theme::button::spinnerStroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A stroke lies half on each side of its line, so the arc is inset by half the pen's width to
    // stay inside box.
    const qreal m = theme::button::spinnerStroke / 2;
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The minus
    // makes the turn clockwise: at 90 the arc starts at -1440, which is six o'clock, and its span
    // of 4320 covers three quarters of the circle.
    const int start = int(-spin_.currentValue().toReal() * 16);
    p.drawArc(box.adjusted(m, m, -m, -m), start, 270 * 16);
  } else {
    p.setFont(l.labelStyle.font());
    p.setPen(theme::color(l.labelStyle.color));
    p.drawText(r, Qt::AlignCenter, l.label);
  }
  paintInteraction(p, *this, r, l.radius, theme::onGradientInteraction);
}

}  // namespace velmor
