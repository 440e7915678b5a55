/*
 * Shows the subscription and the account actions, following AppState's accountChanged signal. A
 * profile passes through two plain functions, first to PlanCardInputs and then to PlanCardLook,
 * where texts, colours and limits are decided; the card's widgets merely copy the result. The
 * action rows open links through LinkOpener, except the last, which asks for confirmation before
 * AppState signs out. While signing out is under way, that row shows progress and takes no taps.
 * The screen keeps no account data of its own besides what the widgets display.
 */
#include "screens/account/account_screen.h"

#include "controls/accessible.h"
#include "controls/fa.h"
#include "controls/modal_dialog.h"
#include "controls/page.h"
#include "controls/progress_bar.h"
#include "controls/spinner.h"
#include "controls/text_field.h"
#include "core/app_state.h"
#include "core/models.h"
#include "links.h"
#include "platform/services.h"
#include "theme.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace velmor {

using accountTab::detail::PlanCard;
using accountTab::detail::Item;

namespace {

const QString kTitle = QStringLiteral("حساب من");
const QString kLoadingPlan = QStringLiteral("در حال دریافت اطلاعات اشتراک…");
const QString kDefaultPlan = QStringLiteral("اشتراک گیمینگ");
const QString kExpired = QStringLiteral("تموم شده");
const QString kActive = QStringLiteral("فعال");
const QString kDaysLeft = QStringLiteral("روز مونده");
const QString kGb = QStringLiteral(" گیگ");
const QString kRunningOut = QStringLiteral("اشتراکت داره تموم می‌شه؛ زودتر تمدیدش کن.");
const QString kRenew = QStringLiteral("تمدید یا خرید اشتراک");
const QString kFromBot = QStringLiteral("از ربات تلگرام");
const QString kInvite = QStringLiteral("دعوت از دوستان");
const QString kInviteLink = QStringLiteral("لینک دعوتت توی ربات هست");
const QString kSupport = QStringLiteral("پشتیبانی");
const QString kSupportFast = QStringLiteral("جواب سریع توی تلگرام");
const QString kLogout = QStringLiteral("خروج از حساب");
const QString kLogoutTitle = QStringLiteral("از حسابت خارج می‌شی؟");
const QString kLogoutText = QStringLiteral("اتصال قطع می‌شه و برای ورود دوباره، کد اشتراک لازم داری.");
const QString kStay = QStringLiteral("نه، بمونم");
const QString kLeave = QStringLiteral("خروج");
const QString kLeaving = QStringLiteral("در حال خروج…");
const QString kFooter = QStringLiteral("VELMOR Gaming · نسخه‌ی ");
const QString kVersion = QStringLiteral("1.0.0");

// Bottom room that puts a smaller label's baseline on a larger one's, both aligned to the bottom.
int baselineShift(const theme::TextStyle& large, const theme::TextStyle& small) {
  // With bottoms aligned, the font with the deeper descent has the higher baseline, so the smaller
  // label is raised by the difference. Adding 0.5 before the cast rounds to the nearest pixel:
  // descents of 12.0 and 4.4 give 7.6 + 0.5 = 8.1, hence 8. If the small font's descent is the
  // deeper one, the result is 0 rather than a negative margin.
  return std::max(0, int(QFontMetricsF(large.font()).descent() - QFontMetricsF(small.font()).descent() + 0.5));
}

}  // namespace

// Works on values alone and touches no widget. An unknown data amount stays empty instead of
// becoming 0, because the card shows the two differently.
PlanCardInputs planCardInputs(const Profile& profile) {
  PlanCardInputs in;
  in.planName = profile.name.isEmpty() ? kDefaultPlan : profile.name;
  in.daysLeft = std::max(0, profile.daysLeft);
  // A backend that counts past the end shows nothing left, as days do.
  if (profile.gbLeft) in.gbLeft = std::max(0.0, *profile.gbLeft);
  // Passed on as the profile computes it; planCardLook() bounds it for the bar.
  in.ratio = profile.remainingRatio();
  in.expired = profile.expired();
  return in;
}

// Makes every display decision that depends on the plan, so sync() needs no conditions on days or
// ratio. It applies its own limits to days and ratio and so also accepts inputs that did not come
// from planCardInputs().
PlanCardLook planCardLook(const PlanCardInputs& in) {
  PlanCardLook l;
  l.planName = in.planName;
  l.badgeText = in.expired ? kExpired : kActive;
  l.badgeColor = theme::color(in.expired ? theme::bad : theme::good);
  l.badgeFill = theme::withOpacity(in.expired ? theme::bad : theme::good, theme::plan::badgeOpacity);
  l.daysText = faDigits(QString::number(std::max(0, in.daysLeft)));
  // A known amount of 0.0 still gets a text; an unknown one leaves gbText empty, and sync() then
  // hides the label.
  if (in.gbLeft) l.gbText = faDecimal1(*in.gbLeft) + kGb;
  // The bar takes a fraction: a ratio of 1.2 fills it completely and -0.1 leaves it empty.
  l.fill = std::clamp(in.ratio, 0.0, 1.0);
  // Compares the unclamped ratio, and strictly: a ratio exactly equal to lowRatio still counts as
  // enough and keeps the gradient.
  const bool low = in.ratio < theme::plan::lowRatio;
  l.gradientFill = !low;
  // An expired plan with a low ratio gets the solid bar but no warning, since its badge already
  // says that it has ended.
  if (low && !in.expired) l.warning = kRunningOut;
  return l;
}

// ---- PlanCard

PlanCard::PlanCard(PlanCardInputs inputs, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(theme::plan::pad, theme::plan::pad, theme::plan::pad, theme::plan::pad);
  column->setSpacing(theme::plan::gap);

  auto* first = new QHBoxLayout;
  // The labels start without text, and the colour given to the badge is provisional; setInputs()
  // at the end of the constructor fills both in.
  name_ = new TextLabel(QString(), theme::body(theme::plan::nameSize, theme::muted, 500));
  badge_ = new Pill(QString(), theme::body(theme::plan::badgeSize, theme::good, 700));
  first->addWidget(name_, 1);
  first->addWidget(badge_, 0, Qt::AlignVCenter);
  column->addLayout(first);

  auto* second = new QHBoxLayout;
  second->setSpacing(theme::plan::daysGap);
  // Bold is the heaviest file of the text family: a heavier weight is not one the font has.
  const theme::TextStyle daysStyle = theme::display(theme::plan::daysSize, theme::text, 1.0, 700);
  const theme::TextStyle labelStyle = theme::body(theme::plan::daysLabelSize, theme::muted);
  const theme::TextStyle gbStyle = theme::display(theme::plan::gbSize, theme::cyan);
  days_ = new TextLabel(QString(), daysStyle);
  // Exactly its line (height 1.0), never the font's taller natural height: a card given more than
  // its minimum, as when the warning below wraps, would otherwise hand the number the difference
  // and move the rows.
  days_->setMaximumHeight(days_->minimumHeight());
  daysLabel_ = new TextLabel(kDaysLeft, labelStyle);
  // Qt::AlignBottom lines up the boxes, not the letters. This bottom margin lifts the smaller text
  // onto the baseline of the number, and the same is done for the data label.
  daysLabel_->setContentsMargins(0, 0, 0, baselineShift(daysStyle, labelStyle));
  gb_ = new TextLabel(QString(), gbStyle);
  gb_->setContentsMargins(0, 0, 0, baselineShift(daysStyle, gbStyle));
  second->addWidget(days_, 0, Qt::AlignBottom);
  second->addWidget(daysLabel_, 0, Qt::AlignBottom);
  second->addStretch(1);
  second->addWidget(gb_, 0, Qt::AlignBottom);
  column->addLayout(second);

  bar_ = new ProgressBar(theme::planBarStyle, this);
  // The days left beside it say what it shows.
  hideFromAssistiveTools(bar_);
  column->addWidget(bar_);
  warning_ = new TextLabel(kRunningOut, theme::body(theme::plan::warningSize, theme::warn, 500), nullptr, true);
  column->addWidget(warning_);
  // Comes last because sync() writes through the widget pointers, which have no value until the
  // lines above assign them.
  setInputs(std::move(inputs));
}

void PlanCard::setInputs(PlanCardInputs inputs) {
  // Kept as a member so that look() reports exactly what the widgets were given.
  look_ = planCardLook(inputs);
  sync();
}

void PlanCard::sync() {
  name_->setPlainText(look_.planName);
  badge_->setPlainText(look_.badgeText);
  // Changes a copy of the current style, so the size and weight chosen in the constructor survive
  // and only the colour follows the plan's state.
  theme::TextStyle b = badge_->style();
  b.color = look_.badgeColor.rgba();
  badge_->setStyle(b);
  badge_->setFill(look_.badgeFill);
  days_->setPlainText(look_.daysText);
  // The text is emptied as well as hidden, so the label does not keep an earlier profile's amount.
  gb_->setPlainText(look_.gbText.value_or(QString()));
  gb_->setVisible(look_.gbText.has_value());
  bar_->setStyle(look_.gradientFill ? theme::planBarStyle : theme::planBarLowStyle);
  bar_->setValue(look_.fill);
  // Only the visibility changes, because the constructor already set the one warning there is. A
  // second wording in planCardLook() would also need its text set here.
  warning_->setVisible(look_.warning.has_value());
}

void PlanCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A pen is centred on its path, so the outline is drawn half a pixel inside the widget. For a
  // card 300 wide the path runs from 0.5 to 299.5, and a pen one pixel wide then covers 0 to 300
  // without being cut off at the edges.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient g(r.topRight(), r.bottomLeft());
  g.setColorAt(0, theme::withOpacity(theme::violet, theme::plan::washVioletOpacity));
  g.setColorAt(1, theme::withOpacity(theme::cyan, theme::plan::washCyanOpacity));
  p.setPen(QPen(theme::color(theme::hairline), theme::plan::border));
  p.setBrush(g);
  p.drawRoundedRect(r, theme::plan::radius, theme::plan::radius);
}

// ---- Item

Item::Item(Icon icon, const QString& title, const std::optional<QString>& subtitle, std::function<void()> onTap,
             bool danger, QWidget* parent)
    : Panel(parent), danger_(danger), titleText_(title), onTap_(onTap) {
  // The initializer list has already copied the handler into onTap_, so the parameter can be moved
  // away here. setWorking() needs that copy to make the row pressable again.
  setOnTap(std::move(onTap));
  setSpokenName(title);
  auto* row = new QHBoxLayout;
  row->setSpacing(theme::account::itemIconGap);
  badge_ = danger ? new IconBadge(icon, theme::bad) : new IconBadge(icon);
  row->addWidget(badge_);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(0);
  title_ = new TextLabel(title, theme::body(theme::account::itemTitleSize, danger ? theme::bad : theme::text, 600));
  lines->addWidget(title_);
  if (subtitle) lines->addWidget(new TextLabel(*subtitle, theme::body(theme::account::itemSubtitleSize, theme::muted)));
  row->addLayout(lines, 1);
  // A danger row has no chevron; chevron_ then keeps its null default, which is what hasChevron()
  // tests.
  if (!danger) {
    chevron_ = new IconView(Icon::chevronLeft, theme::dim, theme::account::chevron);
    row->addWidget(chevron_);
  }
  spinner_ = new Spinner(theme::account::spinner, theme::account::spinnerStroke, danger ? theme::bad : theme::violet);
  spinner_->hide();
  row->addWidget(spinner_, 0, Qt::AlignVCenter);
  content()->addLayout(row);
}

void Item::setWorking(const std::optional<QString>& working) {
  // The screen calls this on every account change, mostly with the value already set. Returning
  // early leaves the handler, texts and focus alone in that case.
  if (working == working_) return;
  working_ = working;
  // Without a working text the row returns to titleText_, kept because the label itself has been
  // overwritten. The spoken name changes along with it.
  title_->setPlainText(working.value_or(titleText_));
  setSpokenName(working.value_or(titleText_));
  spinner_->setVisible(working.has_value());
  if (working) {
    // Not pressable again, and the keyboard leaves it.
    setOnTap({});
    if (hasFocus()) clearFocus();
  } else {
    setOnTap(onTap_);
  }
}

// ---- AccountScreen

AccountScreen::AccountScreen(AppState& state, LinkOpener& links, QWidget* parent)
    : QWidget(parent), state_(state), links_(links) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* page = new ScrollPage(theme::page::maxWidth, theme::page::bottomRoom, false);
  outer->addWidget(page);
  QVBoxLayout* column = page->column();
  column->addWidget(new SectionTitle(kTitle));
  column->addSpacing(theme::account::sectionGap);

  auto* noProfile = new Panel;
  noProfile->content()->addWidget(new TextLabel(kLoadingPlan, theme::body(theme::page::noticeSize, theme::muted)));
  noProfile_ = noProfile;
  column->addWidget(noProfile_);
  // Default inputs only give the card something to hold; the sync() below hides it or fills it
  // from a real profile.
  planCard_ = new PlanCard(PlanCardInputs{});
  column->addWidget(planCard_);
  column->addSpacing(theme::account::sectionGap);

  // The handlers below capture these links by value, since they run long after the constructor's
  // local variables are gone.
  const QUrl bot = links::subscriptionBot();
  const QUrl support = links::supportChat();
  // Logout has to stay last: sync() finds it with items_.last() to show the signing-out state on
  // it.
  items_ = {
      new Item(Icon::bolt, kRenew, kFromBot, [this, bot] { open(bot); }, false),
      new Item(Icon::personAdd, kInvite, kInviteLink, [this, bot] { open(bot); }, false),
      new Item(Icon::headset, kSupport, kSupportFast, [this, support] { open(support); }, false),
      new Item(Icon::logout, kLogout, std::nullopt, [this] { confirmLogout(); }, true),
  };
  for (Item* item : items_) {
    column->addWidget(item);
    column->addSpacing(theme::account::itemGap);
  }
  column->addSpacing(theme::account::footerGap);
  footer_ = new TextLabel(kFooter + faDigits(kVersion), theme::body(theme::account::footerSize, theme::dim));
  footer_->setAlignment(Qt::AlignCenter);
  column->addWidget(footer_);

  connect(&state_, &AppState::accountChanged, this, &AccountScreen::sync);
  // The signal tells only of later changes, so the state as it is now has to be read once here.
  sync();
}

// After an answer dialog_ is null and the delete does nothing. A dialog still open must go now,
// because its callback holds `this`.
AccountScreen::~AccountScreen() { delete dialog_; }

void AccountScreen::sync() {
  const std::optional<Profile>& profile = state_.profile();
  // Either the notice or the card is visible, never both. Without a profile the hidden card keeps
  // its former inputs, and they are replaced when the next profile arrives.
  noProfile_->setVisible(!profile);
  planCard_->setVisible(profile.has_value());
  if (profile) planCard_->setInputs(planCardInputs(*profile));
  items_.last()->setWorking(state_.signingOut() ? std::optional<QString>(kLeaving) : std::nullopt);
}

void AccountScreen::open(const QUrl& link) {
  // A link that cannot be opened shows nothing.
  links_.open(link);
}

void AccountScreen::confirmLogout() {
  // Allows one confirmation at a time and none once signing out has begun; dialog_ doubles as the
  // marker for an open one.
  if (dialog_ || state_.signingOut()) return;
  dialog_ = ModalDialog::open(this, kLogoutTitle, kLogoutText,
                              {{kStay, theme::muted, 500}, {kLeave, theme::bad, 700}},
                              [this](std::optional<int> answer) {
                                // Cleared whatever the answer, since a leftover pointer would
                                // block the next confirmation and be deleted again by the
                                // destructor.
                                dialog_ = nullptr;
                                // The answer is a position in the button list above: 0 is kStay, 1
                                // is kLeave. An empty answer does not equal 1 either, so it also
                                // leaves the session alone. Reordering the buttons means changing
                                // this number.
                                if (answer == 1) state_.logout();
                              });
}

}  // namespace velmor
