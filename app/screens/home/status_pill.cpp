/*
 * Paints a rounded pill whose dot and label follow the VPN state, and fades the dot and its glow
 * when the state changes. A pure mapping turns a state into a look; the widget keeps the present
 * state and the look it last left. A 0-to-1 animation supplies the blend, each of its steps asks
 * for a repaint, and painting mixes the two looks by that value.
 */
#include "screens/home/status_pill.h"

#include "controls/accessible.h"
#include "controls/animation.h"
#include "controls/paint.h"
#include "theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmor {

namespace {

const QString kProtected = QStringLiteral("محافظت فعال");
const QString kInactive = QStringLiteral("غیرفعال");

}  // namespace

// An error shares the inactive label and differs from other unconnected states only by its dot
// colour.
StatusPillLook statusPillLook(VpnState state) {
  StatusPillLook l;
  l.glow = state == VpnState::connected;
  l.dot = theme::color(state == VpnState::connected ? theme::good : state == VpnState::error ? theme::bad : theme::dim);
  l.label = state == VpnState::connected ? kProtected : kInactive;
  return l;
}

StatusPill::StatusPill(VpnState state, QWidget* parent) : QWidget(parent), state_(state), from_(statusPillLook(state)) {
  setObjectName(QStringLiteral("statusPill"));
  speakAs(this, QAccessible::StaticText);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  change_.setStartValue(0.0);
  change_.setEndValue(1.0);
  change_.setDuration(int(theme::home::pillAnimation.count()));
  // Rests the animation at its end, so painting reads 1 and shows the present look until the first
  // change.
  change_.setCurrentTime(change_.duration());
  connect(&change_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  setAccessibleName(look().label);
}

void StatusPill::setState(VpnState state) {
  if (state == state_) return;
  // look() is computed from state_, so the old look must be taken before state_ is replaced.
  from_ = look();
  state_ = state;
  setAccessibleName(look().label);
  // The labels differ in width and the size policy is fixed, so the layout has to ask for
  // sizeHint() again.
  updateGeometry();
  restart(change_);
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
  // The half-pixel inset keeps the 1-pixel outline inside the widget.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal radius = std::min<qreal>(pillRadius, r.height() / 2);
  p.setPen(QPen(theme::color(theme::hairline), 1));
  p.setBrush(theme::color(theme::fill));
  p.drawRoundedRect(r, radius, radius);
  // Dot at the start side, then the label.
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const qreal dotX = rtl ? width() - pillPadH - pillDot : pillPadH;
  const QRectF dot(dotX, (height() - pillDot) / 2, pillDot, pillDot);
  // From disconnected to connected at t = 0.25 this gives 0.25; from connected to error it gives
  // 0.75.
  const qreal glow = (from_.glow ? 1 - t : 0) + (l.glow ? t : 0);
  if (glow > 0) {
    p.save();
    p.setOpacity(glow);
    // The colour comes from the look that glows, so a glow fading out keeps the colour of the dot
    // it belonged to.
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

}  // namespace velmor
