/*
 * Builds the rows from one shared panel layout and keeps their subtitles, icons and switches in
 * step with the state. A tap or a toggle only passes the wish on, to the app state or to a
 * callback; the row's look is set in sync() or setValue(). Those two set the switch with its
 * signals blocked, so that showing a value does not count as a user's change.
 */
#include "screens/home/rows.h"

#include "controls/text_field.h"
#include "core/app_state.h"
#include "theme.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace velmor {

namespace {

const QString kBestRoute = QStringLiteral("پیدا کردن بهترین مسیر");
const QString kPinned = QStringLiteral("مسیر انتخابی: ");
const QString kTestAll = QStringLiteral("همه‌ی مسیرها رو تست کن، بهترین رو انتخاب کن");
const QString kAntiLag = QStringLiteral("ضد لگ · چندمسیره");
const QString kAntiLagOn = QStringLiteral("هر بسته‌ی بازی هم‌زمان از چند مسیر می‌ره");
const QString kAntiLagOff = QStringLiteral("خاموشه · فقط یک مسیر");
const QString kAntiLagLocked = QStringLiteral("برای عوض کردن، اول اتصال رو قطع کن");
const QString kAutoSwitch = QStringLiteral("تعویض خودکار مسیر");
const QString kAutoSwitchOn = QStringLiteral("اگه سرور جواب نده، خودکار می‌ره روی بعدی");
const QString kAutoSwitchOff = QStringLiteral("خاموشه");

}  // namespace

// The end widget is made by the caller and handed over here; adding it to the layout makes it part
// of this panel.
IconRow::IconRow(Icon icon, const QString& title, QWidget* end, const theme::RowStyle& style, QWidget* parent)
    : Panel(parent, style.padding) {
  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  icon_ = new GradientIcon(icon, style.icon);
  row->addWidget(icon_, 0, Qt::AlignVCenter);
  row->addSpacing(style.iconGap);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(0);
  lines->addWidget(new TextLabel(title, style.title));
  subtitle_ = new TextLabel(QString(), style.subtitle);
  lines->addWidget(subtitle_);
  row->addLayout(lines, 1);
  row->addWidget(end, 0, Qt::AlignVCenter);
  content()->addLayout(row);
  setSpokenName(title);
}

// The switch is created in the delegation because the same pointer is needed twice: as the base
// row's end widget and as switch_.
SwitchRow::SwitchRow(Icon icon, const QString& title, const QString& toggleName, QWidget* parent)
    : SwitchRow(icon, title, toggleName, new Switch, parent) {}

SwitchRow::SwitchRow(Icon icon, const QString& title, const QString& toggleName, Switch* toggle, QWidget* parent)
    : IconRow(icon, title, toggle, theme::home::row, parent), switch_(toggle) {
  switch_->setObjectName(toggleName);
  switch_->setAccessibleName(title);
}

BestRouteButton::BestRouteButton(AppState& state, std::function<void()> onOpen, QWidget* parent)
    : IconRow(Icon::speedometer, kBestRoute, new IconView(Icon::chevronLeft, theme::dim, theme::home::chevron),
              theme::home::linkRow, parent),
      state_(state) {
  setObjectName(QStringLiteral("bestRouteButton"));
  setOnTap(std::move(onOpen));
  sync();
}

void BestRouteButton::sync() {
  // With a pinned server the subtitle names it, otherwise it offers to test all the routes.
  const std::optional<ServerNode> pinned = state_.pinnedServer();
  subtitle()->setPlainText(pinned ? kPinned + pinned->name : kTestAll);
}

AntiLagSwitch::AntiLagSwitch(AppState& state, QWidget* parent)
    : SwitchRow(Icon::altRoute, kAntiLag, QStringLiteral("antiLagSwitchToggle"), parent), state_(state) {
  setObjectName(QStringLiteral("antiLagSwitch"));
  // On toggled, not clicked: an assistive tool's toggle changes the state without a click.
  connect(switch_, &QAbstractButton::toggled, this, [this](bool on) {
    // Checked again here, so a toggle that arrives while the connection is not idle leaves the
    // setting alone.
    if (changeable()) state_.setAntiLag(on);
  });
  sync();
}

bool AntiLagSwitch::changeable() const { return isIdle(state_.vpnState()); }

void AntiLagSwitch::sync() {
  const bool on = state_.antiLag();
  const bool can = changeable();
  setHighlighted(on);
  icon()->setIcon(on ? Icon::altRoute : Icon::route);
  subtitle()->setPlainText(!can ? kAntiLagLocked : on ? kAntiLagOn : kAntiLagOff);
  {
    // Without the blocker, setChecked would emit toggled and write the value straight back to the
    // state. The braces end the blocking before the calls that follow.
    const QSignalBlocker quiet(switch_);
    switch_->setChecked(on);
  }
  switch_->setEnabled(can);
  if (can) {
    // Flips the value the state holds at the time of the tap, not the one seen by this sync.
    setOnTap([this] { state_.setAntiLag(!state_.antiLag()); });
  } else {
    // Replaces the handler from an earlier sync, so a tap on the row changes nothing while it is
    // locked.
    setOnTap({});
  }
  switch_->update();
}

// value_ starts as the opposite of the given value, because setValue() returns early on an equal
// one. The call at the end therefore always sets the first subtitle, highlight and switch
// position.
ToggleRow::ToggleRow(bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : SwitchRow(Icon::autorenew, kAutoSwitch, QStringLiteral("autoSwitchToggle"), parent),
      value_(!value),
      onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("autoSwitchRow"));
  connect(switch_, &QAbstractButton::toggled, this, [this](bool on) {
    if (auto f = onChanged_) f(on);
  });
  setOnTap([this] {
    // Asks for the opposite value but leaves value_ as it is; the row changes once the owner calls
    // setValue().
    if (auto f = onChanged_) f(!value_);
  });
  setValue(value);
}

void ToggleRow::setValue(bool value) {
  if (value == value_) return;
  value_ = value;
  setHighlighted(value);
  subtitle()->setPlainText(value ? kAutoSwitchOn : kAutoSwitchOff);
  const QSignalBlocker quiet(switch_);
  switch_->setChecked(value);
  switch_->update();
}

}  // namespace velmor
