/*
 * Builds the sign-in page and carries a subscription code from the field through local checks to
 * the app state. Errors have two sources: a code that fails the local check, and a sentence raised
 * by the state. Both are kept as optionals, and one refresh step derives the error line and the
 * button's busy look from them, so handlers change the stored values and then refresh. The error
 * line animates its own maximum height to open and close.
 */
#include "screens/login/login_screen.h"

#include "controls/backdrop.h"
#include "controls/logo.h"
#include "controls/page.h"
#include "controls/text_field.h"
#include "controls/ui.h"
#include "core/app_state.h"
#include "core/subscription_code.h"
#include "links.h"
#include "platform/services.h"
#include "theme.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace velmor {

namespace {

const QString kTagline = QStringLiteral("پینگ پایین، بازی بی‌وقفه");
const QString kHint = QStringLiteral("کد اشتراک");
const QString kPaste = QStringLiteral("چسباندن");
const QString kSignIn = QStringLiteral("ورود");
const QString kNoCode = QStringLiteral("کد اشتراک نداری؟");
const QString kFromBot = QStringLiteral("از ربات تلگرام VELMOR بگیرش");
const QString kEmptyCode = QStringLiteral("کد اشتراک رو وارد کن.");
const QString kShortCode = QStringLiteral("این کد کوتاهه. دوباره از ربات کپی‌ش کن.");

}  // namespace

// ---- ErrorLine

ErrorLine::ErrorLine(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(theme::login::errorMargins);
  row->setSpacing(theme::login::errorIconGap);
  auto* icon = new IconView(Icon::error, theme::bad, theme::login::errorIcon, this);
  label_ = new TextLabel(QString(), theme::body(theme::login::errorSize, theme::bad, 500), this, true);
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addWidget(label_, 1);
  // Starts collapsed; from here on the maximum height is what gives the line its room.
  setMaximumHeight(0);
  animation_.setDuration(int(theme::login::errorAnimation.count()));
  animation_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setMaximumHeight(v.toInt()); });
  // Once grown, the line follows its text's wrapping at any width.
  // Once collapsed, the line is gone for assistive tools too.
  connect(&animation_, &QVariantAnimation::finished, this, [this] {
    // The stored text decides here, not the direction of the animation. After growing, the height
    // limit is lifted; after shrinking, the widget is hidden.
    if (error_) {
      setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
      hide();
    }
  });
  hide();
}

void ErrorLine::setError(const std::optional<QString>& text) {
  // The screen refreshes often with the same text; returning here keeps that from restarting the
  // animation.
  if (text == error_) return;
  error_ = text;
  // The old text goes at once, so that nothing reads it while the line collapses.
  label_->setPlainText(text.value_or(QString()));
  label_->setVisible(text.has_value());
  // Only showing happens here. On clearing, the widget stays shown so that the collapse can be
  // seen, and the finished handler hides it.
  if (text) show();
  setAccessibleName(text.value_or(QString()));
  // The goal is the height of the wrapped text at the present width. The lower bound on the width
  // keeps a line that is still narrow or not yet laid out from being measured as a tall column.
  const int target = text ? layout()->totalHeightForWidth(std::max(width(), theme::login::errorMeasureWidth)) : 0;
  animation_.stop();
  animation_.setStartValue(std::min(maximumHeight(), std::max(height(), 0)));
  animation_.setEndValue(target);
  animation_.start();
}

// ---- LoginScreen

LoginScreen::LoginScreen(AppState& state, LinkOpener& links, QWidget* parent)
    : QWidget(parent), state_(state), links_(links) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* backdrop = new Backdrop(this);
  outer->addWidget(backdrop);
  auto* page = new ScrollPage(theme::login::width, theme::page::top, true, theme::login::shadowRoom);
  backdrop->setChild(page);
  QVBoxLayout* column = page->column();

  column->addWidget(new Logo(theme::login::logo, true), 0, Qt::AlignHCenter);
  column->addSpacing(theme::login::logoGap);
  column->addWidget(new Wordmark(theme::login::wordmark, true), 0, Qt::AlignHCenter);
  column->addSpacing(theme::login::wordmarkGap);
  auto* tagline = new TextLabel(kTagline, theme::body(theme::login::taglineSize, theme::muted));
  tagline->setAlignment(Qt::AlignCenter);
  column->addWidget(tagline);
  column->addSpacing(theme::login::taglineGap);

  // Creates codeField_, so it has to run before the field is added to the column.
  addCodeField();
  column->addWidget(codeField_);

  errorLine_ = new ErrorLine;
  column->addWidget(errorLine_);
  column->addSpacing(theme::login::errorGap);

  submitButton_ = new GradientButton(kSignIn);
  submitButton_->setOnPressed([this] { submit(); });
  column->addWidget(submitButton_);
  column->addSpacing(theme::login::buttonGap);

  addBotPanel();
  column->addWidget(botPanel_);

  connect(&state_, &AppState::accountChanged, this, &LoginScreen::sync);
  // A failed sign-in is told once; the line keeps it until the code changes or the next try.
  connect(&state_, &AppState::messageRaised, this, [this](const QString& sentence) {
    stateError_ = sentence;
    sync();
  });
  // The first refresh comes last because it uses submitButton_ and errorLine_, which must both
  // exist by then.
  sync();
}

// The code field, with the paste button at its start.
void LoginScreen::addCodeField() {
  codeField_ = new TextField(kHint);
  codeField_->setObjectName(QStringLiteral("codeField"));
  codeField_->setAccessibleName(kHint);
  codeField_->setMaxLength(subscriptionCode::maxLength);
  codeField_->setAlignment(Qt::AlignCenter);
  // The code is Latin: always written left to right.
  codeField_->setLayoutDirection(Qt::LeftToRight);
  codeField_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhPreferLatin);
  pasteButton_ = new IconButton(Icon::clipboard, theme::muted, theme::login::pasteIcon, kPaste);
  pasteButton_->setOnTap([this] { paste(); });
  codeField_->setStartWidget(pasteButton_, true);
  // This handler reaches errorLine_ and submitButton_ through sync(), so the field's text must not
  // change before the constructor has created both.
  connect(codeField_, &QLineEdit::textChanged, this, [this] { clearErrors(); });
  // Enter takes the same path as the button, including the local checks.
  connect(codeField_, &QLineEdit::returnPressed, this, [this] { submit(); });
}

// The panel that leads to the bot, for a player without a code.
void LoginScreen::addBotPanel() {
  botPanel_ = new Panel;
  botPanel_->setSpokenName(kNoCode);
  botPanel_->setOnTap([this] { links_.open(links::subscriptionBot()); });
  auto* row = new QHBoxLayout;
  row->setSpacing(theme::login::botGap);
  row->addWidget(new IconBadge(Icon::paperPlane));
  auto* lines = new QVBoxLayout;
  lines->setSpacing(theme::login::botLineGap);
  lines->addWidget(new TextLabel(kNoCode, theme::body(theme::login::botTitleSize, theme::text, 600)));
  lines->addWidget(new TextLabel(kFromBot, theme::body(theme::login::botLineSize, theme::muted)));
  row->addLayout(lines, 1);
  row->addWidget(new IconView(Icon::chevronLeft, theme::dim, theme::login::botChevron));
  botPanel_->content()->addLayout(row);
}

// The single place that turns state into what is shown. A local error hides a state error, since
// it concerns the latest attempt to submit.
void LoginScreen::sync() {
  submitButton_->setBusy(state_.busy());
  errorLine_->setError(localError_ ? localError_ : stateError_);
}

// The code is checked and sent without surrounding spaces. An empty or too short code stops here
// with a local error and never reaches the state; other results of the check go on to login.
void LoginScreen::submit() {
  const QString code = codeField_->text().trimmed();
  if (subscriptionCode::check(code) == subscriptionCode::Check::empty) {
    localError_ = kEmptyCode;
  } else if (subscriptionCode::check(code) == subscriptionCode::Check::tooShort) {
    localError_ = kShortCode;
  } else {
    // Both errors are cleared and the line refreshed before login() is called. Clearing afterwards
    // could wipe out a failure that the state raises during the call itself.
    localError_.reset();
    stateError_.reset();
    codeField_->clearFocus();
    sync();
    // The state raises its own failures as a sentence (messageRaised); the task runs on by itself.
    state_.login(code);
    return;
  }
  sync();
}

// A clipboard with no text, or only spaces, leaves the field and any error as they are.
void LoginScreen::paste() {
  const QString text = QApplication::clipboard()->text().trimmed();
  if (text.isEmpty()) return;
  codeField_->setText(text);
  // setText() signals a change only when the text differs, so pasting the same code again needs
  // this call to clear the errors.
  clearErrors();
}

void LoginScreen::clearErrors() {
  localError_.reset();
  stateError_.reset();
  sync();
}

}  // namespace velmor
