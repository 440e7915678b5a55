/*
 * Shows the region options as one painted strip with a transparent tap target over each segment's
 * place. A tap only writes the choice to the app state; sync() then reads the state back, rebuilds
 * the targets if the options changed, and starts the slide and the fade. Painting uses the
 * animated values, so the fill and the opacity may lag behind the selected index and the lock.
 * Call sync() after a change of regions, choice or connection state.
 */
#include "screens/home/region_picker.h"

#include "controls/animation.h"
#include "controls/paint.h"
#include "core/app_state.h"
#include "core/games.h"
#include "theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmor {

namespace {

const QString kAuto = QStringLiteral("auto");
const QString kAutoLabel = QStringLiteral("خودکار");

}  // namespace

QStringList regionOptions(const AppState& state) {
  QStringList options{kAuto};
  options.append(state.regions());
  return options;
}

QString selectedRegionOption(const AppState& state) {
  // A stored choice that the current regions no longer contain falls back to "auto", without
  // changing the stored choice.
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
  // Put at its end, so the current value reads 1 and the fill rests on the selected segment until
  // a slide starts.
  slide_.setCurrentTime(slide_.duration());
  connect(&slide_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  // Set before the first sync so that the picker opens at its final opacity instead of fading to
  // it.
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
  // Three options in an inner width of 300 get 100 each. Right to left, index 0 then starts 200
  // past the padding and index 2 starts right at it.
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
  // The targets are replaced only when the list differs; other syncs keep the same widgets.
  if (options != options_) {
    for (Pressable* s : segments_) {
      s->hide();
      // Deletion waits for the event loop, so a sync reached from a segment's own tap does not
      // destroy it in mid-call. The hide above removes it from view at once.
      s->deleteLater();
    }
    segments_.clear();
    options_ = options;
    for (const QString& key : options_) {
      auto* s = new Pressable(this);
      s->setObjectName(QStringLiteral("region-") + key);
      s->setSpokenName(key == kAuto ? kAutoLabel : regionName(key));
      s->setOnTap([this, key] {
        // The lock is checked at the time of the tap, not when the handler is made.
        if (!locked()) state_.setRegion(key);
      });
      s->setShapeRadius(theme::home::segmentRadius);
      s->show();
      segments_.append(s);
    }
    // Needs a second loop, because the group must hold the complete list.
    for (Pressable* s : segments_) s->setArrowGroup(segments_);
    place();
  }
  // Always found, because the selected option is taken from the same list or is "auto", which is
  // in it.
  const int selected = int(options_.indexOf(selectedRegionOption(state_)));
  if (selected != selected_) {
    const qreal t = slide_.currentValue().toReal();
    // A new slide begins where the fill is now. Halfway from 0 to 2 this gives 1. It has to run
    // before selected_ is overwritten, as it needs the old target.
    slideFrom_ = slideFrom_ + (selected_ - slideFrom_) * t;
    selected_ = selected;
    restart(slide_);
  }
  for (int i = 0; i < segments_.size(); ++i) segments_[i]->setSelected(i == selected_);
  const bool isLocked = locked();
  setEnabled(!isLocked);
  const qreal target = isLocked ? theme::home::lockedOpacity : 1.0;
  // Where the opacity is heading, not where it is: a fade that has not ticked yet still reads its start.
  const qreal heading = lock_.state() == QAbstractAnimation::Running ? lock_.endValue().toReal() : opacity_;
  if (!qFuzzyCompare(target, heading)) {
    lock_.stop();
    // Starting from the drawn opacity lets a fade turn back midway without a jump.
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
  // toAlignedRect rounds outwards, so a target covers its whole segment even at fractional widths.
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
  // With at = 1.25, a is segment 1, b is segment 2 and f is 0.25, so the fill stands a quarter of
  // the way between them.
  const QRectF a = segmentRect(int(std::floor(at))), b = segmentRect(std::min<int>(int(std::ceil(at)), int(options_.size()) - 1));
  const qreal f = at - std::floor(at);
  const QRectF fillRect(a.left() + (b.left() - a.left()) * f, a.top(), a.width(), a.height());
  p.setPen(Qt::NoPen);
  p.setBrush(theme::brandGradient(fillRect));
  p.drawRoundedRect(fillRect, segmentRadius, segmentRadius);
  p.setFont(theme::body(segmentLabel, theme::text, 700).font());
  for (int i = 0; i < options_.size(); ++i) {
    // The text colour follows the fill: at 1.25, segment 1 gets 0.75, segment 2 gets 0.25 and the
    // others get 0.
    const qreal on = std::max<qreal>(0, 1 - std::abs(at - i));
    p.setPen(mix(theme::color(theme::muted), theme::color(theme::background), on));
    p.drawText(segmentRect(i), Qt::AlignCenter, segmentText(i));
  }
}

}  // namespace velmor
