/*
 * Turns an optional ping and a measuring flag into a plain look value, then applies that look to
 * the two labels and the spinner. The constructor builds the widgets and ends in setInputs, which
 * also takes each later change. The tap handler asks for the look again when tapped, so it follows
 * the inputs stored last.
 */
#include "screens/home/ping_card.h"

#include "controls/fa.h"
#include "controls/spinner.h"
#include "theme.h"

#include <QBoxLayout>
#include <QHBoxLayout>

namespace velmor {

namespace {

const QString kPing = QStringLiteral("پینگ");
const QString kMeasure = QStringLiteral("بسنج");
const QString kMilliseconds = QStringLiteral("میلی‌ثانیه");
const QString kGreat = QStringLiteral("عالی");
const QString kOk = QStringLiteral("خوب");
const QString kHigh = QStringLiteral("بالا");

}  // namespace

// Measuring decides the line before the ping is looked at, but the caption depends on the ping
// alone. With a ping of 48 and measuring on, the spinner shows above the band word for 48, and the
// value stays empty.
PingCardLook pingCardLook(std::optional<int> ping, bool measuring) {
  PingCardLook l;
  l.tappable = !measuring;
  if (measuring) {
    l.line = PingCardLook::Line::spinner;
  } else if (!ping) {
    l.line = PingCardLook::Line::measure;
    l.value = kMeasure;
    l.valueColor = theme::color(theme::cyan);
  } else {
    l.line = PingCardLook::Line::ping;
    l.value = faDigits(QString::number(*ping));
    l.valueColor = theme::pingColor(ping, theme::muted);
  }
  if (!ping) {
    l.caption = kMilliseconds;
    l.captionColor = theme::color(theme::dim);
  } else {
    switch (theme::pingBand(ping)) {
      case theme::PingBand::low: l.caption = kGreat; break;
      case theme::PingBand::middling: l.caption = kOk; break;
      default: l.caption = kHigh; break;
    }
    l.captionColor = theme::pingColor(ping, theme::dim);
  }
  return l;
}

PingCard::PingCard(std::optional<int> ping, bool measuring, std::function<void()> onMeasure,
                   const theme::PingCardStyle& style, QWidget* parent)
    : Panel(parent, style.card.padding),
      style_(style),
      ping_(ping),
      measuring_(measuring),
      onMeasure_(std::move(onMeasure)) {
  setObjectName(QStringLiteral("pingCard"));
  content()->addWidget(new TextLabel(kPing, style_.card.title));
  auto* line = new QWidget;
  line->setFixedHeight(style_.card.line);
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  value_ = new TextLabel(QString(), style_.card.value);
  spinner_ = new Spinner(style_.spinner, style_.spinnerStroke, theme::violet);
  row->addWidget(value_, 0, Qt::AlignVCenter);
  row->addWidget(spinner_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  content()->addWidget(line);
  caption_ = new TextLabel(QString(), style_.card.caption);
  content()->addWidget(caption_);
  // Must come last, since it writes to the labels and the spinner created above.
  setInputs(ping, measuring);
}

void PingCard::setInputs(std::optional<int> ping, bool measuring) {
  ping_ = ping;
  measuring_ = measuring;
  const PingCardLook l = look();
  spinner_->setVisible(l.line == PingCardLook::Line::spinner);
  value_->setVisible(l.line != PingCardLook::Line::spinner);
  value_->setPlainText(l.value);
  // The word and the number have different text styles, so the style is chosen anew each time and
  // then takes the look's colour.
  theme::TextStyle v = l.line == PingCardLook::Line::measure ? style_.measure : style_.card.value;
  v.color = l.valueColor.rgba();
  value_->setStyle(v);
  caption_->setPlainText(l.caption);
  theme::TextStyle c = caption_->style();
  c.color = l.captionColor.rgba();
  caption_->setStyle(c);
  // Taps are ignored while a measurement runs; it stays a button for assistive tools.
  setOnTap([this] {
    if (!look().tappable) return;
    // The local copy keeps the callable alive should the action destroy this card; an empty one
    // makes the tap do nothing.
    if (auto action = onMeasure_) action();
  });
  setSpokenName(kPing + QLatin1Char(' ') + (l.line == PingCardLook::Line::spinner ? QString() : l.value));
}

}  // namespace velmor
