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
const QString kMilliseconds = QStringLiteral("میلیثانیه");
const QString kGreat = QStringLiteral("عالی");
const QString kOk = QStringLiteral("خوب");
const QString kHigh = QStringLiteral("بالا");

}  // namespace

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

PingCard::PingCard(std::optional<int> ping, bool measuring, std::function<void()> onMeasure, QWidget* parent)
    : Panel(parent, QMargins(14, 10, 14, 12)), ping_(ping), measuring_(measuring), onMeasure_(std::move(onMeasure)) {
  setObjectName(QStringLiteral("pingCard"));
  content()->addWidget(new TextLabel(kPing, theme::body(theme::home::cardTitle, theme::muted)));
  auto* line = new QWidget;
  line->setFixedHeight(theme::home::cardLine);
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  value_ = new TextLabel(QString(), theme::display(theme::home::pingValue, theme::text, 1.1));
  spinner_ = new Spinner(theme::home::measureSpinner, theme::home::measureStroke, theme::violet);
  row->addWidget(value_, 0, Qt::AlignVCenter);
  row->addWidget(spinner_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  content()->addWidget(line);
  caption_ = new TextLabel(QString(), theme::body(theme::home::cardCaption, theme::dim));
  content()->addWidget(caption_);
  setInputs(ping, measuring);
}

void PingCard::setInputs(std::optional<int> ping, bool measuring) {
  ping_ = ping;
  measuring_ = measuring;
  const PingCardLook l = look();
  spinner_->setVisible(l.line == PingCardLook::Line::spinner);
  value_->setVisible(l.line != PingCardLook::Line::spinner);
  value_->setPlainText(l.value);
  value_->setStyle(l.line == PingCardLook::Line::measure
                       ? theme::body(theme::home::measureWord, l.valueColor.rgba(), 700)
                       : theme::display(theme::home::pingValue, l.valueColor.rgba(), 1.1));
  caption_->setPlainText(l.caption);
  theme::TextStyle c = caption_->style();
  c.color = l.captionColor.rgba();
  caption_->setStyle(c);
  // Taps are ignored while a measurement runs; it stays a button for assistive tools.
  setOnTap([this] {
    if (!look().tappable) return;
    if (auto action = onMeasure_) action();
  });
  setSpokenName(kPing + QLatin1Char(' ') + (l.line == PingCardLook::Line::spinner ? QString() : l.value));
}

}  // namespace velmor
