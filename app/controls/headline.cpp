/*
 * Turns a tunnel state into the status texts and paints the headline, fading from the old text to
 * the new. statusLines() builds the texts, and setLines() takes them and decides whether anything
 * visible changed. During a fade previous_ holds the outgoing line; once the fade finishes it is
 * emptied, and paintEvent() takes that as the sign to draw current_ alone at full strength.
 */
#include "controls/headline.h"

#include "controls/accessible.h"
#include "controls/animation.h"
#include "controls/fa.h"
#include "controls/gradient.h"
#include "core/games.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmor {

// Part seconds are cut off and negative times count as zero. 3,725,900 ms gives 3725 s, so h = 1,
// m = 62 % 60 = 2 and s = 5, shown as 01:02:05. Two digits are a minimum width, so 100 hours keep
// all three.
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
      l.headline = QStringLiteral("آماده‌ی بازی");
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
  // The clock depends on connectedFor alone, not on the state; pass nullopt where no clock is
  // wanted.
  if (connectedFor) l.subline += QStringLiteral("  ·  ") + statusClock(*connectedFor);
  return l;
}

Headline::Headline(QWidget* parent) : QWidget(parent) {
  speakAs(this, QAccessible::StaticText);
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
  // The subline is not compared, so a clock that ticks in it does not start a fade. current_ then
  // stays as it was, its subline included.
  if (!changed) return;
  // The first text has nothing to fade from and appears at once. After that, previous_ must be
  // copied before current_ is overwritten below.
  if (!current_.headline.isEmpty()) {
    previous_ = current_;
    restart(fade_);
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
    // The image is measured in logical units, as the widget is: 600 pixels at a ratio of 2 count
    // as 300, which in a widget 400 wide puts the left edge at 50.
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
  // The two opacities add up to 1: at t = 0.25 the old line is drawn at 0.75 and the new one at
  // 0.25. With no previous line the animation's value is ignored.
  const qreal t = previous_ ? fade_.currentValue().toReal() : 1.0;
  if (previous_) paintLine(p, *previous_, 1.0 - t);
  paintLine(p, current_, t);
}

}  // namespace velmor
