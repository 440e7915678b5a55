#include "controls/chip.h"

#include "controls/interaction.h"
#include "controls/reading_order.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace velmor {

namespace {

QColor mix(const QColor& a, const QColor& b, qreal t) {
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                          float(a.blueF() + (b.blueF() - a.blueF()) * t),
                          float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

}  // namespace

ChipLook chipLook(bool selected, const theme::ChipStyle& style) {
  ChipLook l;
  l.fill = selected ? theme::withOpacity(style.accent, style.fillOpacity) : theme::color(theme::fill);
  l.border = selected ? theme::withOpacity(style.accent, style.borderOpacity) : theme::color(theme::hairline);
  l.textColor = theme::color(selected ? theme::text : theme::muted);
  l.weight = selected ? 700 : 500;
  return l;
}

Chip::Chip(const QString& label, bool selected, const theme::ChipStyle& style, QWidget* parent)
    : QAbstractButton(parent), style_(style) {
  setText(label);
  setAccessibleName(label);
  setCheckable(true);
  setChecked(selected);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::TabFocus);
  pressOnEnter(this);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  change_.setStartValue(0.0);
  change_.setEndValue(1.0);
  change_.setDuration(int(style_.change.count()));
  change_.setCurrentTime(change_.duration());
  connect(&change_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  // On toggled, not clicked: an assistive tool's toggle changes the checked state without a click.
  connect(this, &QAbstractButton::toggled, this, [this] {
    if (syncing_) return;
    restartChange();
    if (auto action = onTap_) action();
  });
  setOnTap({});
}

void Chip::restartChange() {
  change_.stop();
  change_.setCurrentTime(0);
  change_.start();
}

void Chip::setSelected(bool selected) {
  if (selected == isChecked()) return;
  syncing_ = true;
  setChecked(selected);
  syncing_ = false;
  restartChange();
}

void Chip::setOnTap(std::function<void()> onTap) {
  onTap_ = std::move(onTap);
  setEnabled(bool(onTap_));
}

QSize Chip::sizeHint() const {
  const QFontMetricsF m(theme::body(style_.textSize, theme::text, 700).font());
  return QSize(int(std::ceil(m.horizontalAdvance(text()))) + 2 * theme::chip::padH, int(theme::chip::height));
}

void Chip::paintEvent(QPaintEvent*) {
  // Without a change animation the value stays at 1: the current look.
  const qreal t = change_.duration() > 0 ? change_.currentValue().toReal() : 1.0;
  const ChipLook from = chipLook(!isChecked(), style_), to = look();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(theme::chip::disabledOpacity);
  p.setPen(QPen(mix(from.border, to.border, t), 1));
  p.setBrush(mix(from.fill, to.fill, t));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::chip::radius, theme::chip::radius);
  p.setFont(theme::body(style_.textSize, theme::text, to.weight).font());
  p.setPen(mix(from.textColor, to.textColor, t));
  p.drawText(rect(), Qt::AlignCenter, text());
  paintInteraction(p, *this, QRectF(rect()), theme::chip::radius);
}

void Chip::keyPressEvent(QKeyEvent* e) {
  // The chips of one card are one group for the arrow keys.
  QList<QWidget*> group;
  for (QObject* o : parent() ? parent()->children() : QObjectList{}) {
    if (auto* chip = qobject_cast<Chip*>(o)) group.append(chip);
  }
  if (moveFocusByArrow(this, group, e->key())) return;
  QAbstractButton::keyPressEvent(e);
}

}  // namespace velmor
