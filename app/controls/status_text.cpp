/*
 * Shows the tunnel's state as a headline and a subline, both derived afresh from the stored inputs
 * and the clock at each redraw. New inputs first bring the timer in line with the connection time,
 * then redraw; between inputs the timer's ticks keep the elapsed time moving.
 */
#include "controls/status_text.h"

#include "controls/text_label.h"
#include "theme.h"

#include <QVBoxLayout>

namespace velmor {

StatusText::StatusText(VpnState state, std::optional<TimePoint> connectedAt, QString region, Clock now,
                         QWidget* parent)
    : QWidget(parent), state_(state), connectedAt_(connectedAt), region_(std::move(region)), now_(std::move(now)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  headline_ = new Headline(this);
  // Made without a parent; adding it to the column gives it this widget as owner.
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
  // `now_` must be callable once a connection time is set.
  if (connectedAt_) elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now_() - *connectedAt_);
  return statusLines(state_, elapsed, region_);
}

void StatusText::syncTimer() {
  if (!connectedAt_) {
    delete timer_;
    timer_ = nullptr;
    return;
  }
  // A running timer is kept, so repeated inputs don't delay its next tick.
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
