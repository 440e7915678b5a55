// The login screen through its widgets: local errors, the state's message, busy, paste.
#include "controls/text_field.h"
#include "controls/ui.h"
#include "links.h"
#include "screens/login/login_screen.h"
#include "support/ui_harness.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace velmor::test {
namespace {

const QString kEmpty = QStringLiteral("کد اشتراک رو وارد کن.");
const QString kShort = QStringLiteral("این کد کوتاهه. دوباره از ربات کپی‌ش کن.");

class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.show();
    ASSERT_TRUE(UiApp::waitFor([&] { return app.root->faceName() == QLatin1String("login"); }));
    screen = static_cast<LoginScreen*>(app.root->face());
  }
  void type(const QString& text) { QTest::keyClicks(screen->codeField(), text); }
  void enter() { QTest::keyClick(screen->codeField(), Qt::Key_Return); }
  std::optional<QString> error() const { return screen->errorLine()->error(); }
  // What a screen reader finds in the error line: the names of its parts that are not invisible.
  QStringList spokenError() const {
    QStringList names;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* a) {
      if (!a || a->state().invisible) return;
      if (const QString n = a->text(QAccessible::Name); !n.isEmpty()) names.append(n);
      for (int i = 0; i < a->childCount(); ++i) walk(a->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(screen->errorLine()));
    return names;
  }
  // The backend has no address here, so a sign-in fails at once with the client's message.
  void failSignIn() {
    SignalWait told = nextMessage(*app.state);
    type(QStringLiteral("ABCDEF"));
    enter();
    ASSERT_TRUE(awaitSignal(std::move(told)));
    ASSERT_FALSE(app.state->busy());
  }

  UiApp app;
  LoginScreen* screen = nullptr;
};

TEST_F(LoginTest, LocalErrorsSendNothing) {
  const struct {
    QString typed;
    std::optional<QString> shown;
  } cases[] = {
      {QString(), kEmpty},
      {QStringLiteral("   "), kEmpty},
      {QStringLiteral("  abcde  "), kShort},
      {QStringLiteral("a"), kShort},
  };
  for (const auto& c : cases) {
    screen->codeField()->clear();
    type(c.typed);
    QTest::mouseClick(screen->submitButton(), Qt::LeftButton);
    EXPECT_EQ(error(), c.shown) << c.typed.toStdString();
    EXPECT_FALSE(app.state->busy());
    // Nothing reached the store: no device id was made for a sign-in.
    EXPECT_EQ(app.kv->entries.count(QStringLiteral("device_id")), 0u);
  }
  EXPECT_GT(screen->errorLine()->animation().duration(), 0);
}

TEST_F(LoginTest, FailedSignInShowsTheRaisedSentenceOnceAndTypingClearsIt) {
  QSignalSpy raised(app.state.get(), &AppState::messageRaised);
  failSignIn();
  ASSERT_EQ(raised.size(), 1);
  EXPECT_EQ(error(), raised.first().first().toString());
  EXPECT_FALSE(error()->isEmpty());
  EXPECT_TRUE(spokenError().contains(*error()));
  type(QStringLiteral("x"));
  EXPECT_EQ(error(), std::nullopt);
  // Not only collapsed: the old text is no longer there for a screen reader, during the collapse
  // or after it.
  EXPECT_EQ(spokenError(), QStringList());
  ASSERT_TRUE(UiApp::waitFor([&] { return screen->errorLine()->animation().state() == QAbstractAnimation::Stopped; }));
  EXPECT_EQ(spokenError(), QStringList());
  EXPECT_FALSE(screen->errorLine()->isVisible());

  // Pasting clears them as typing does.
  failSignIn();
  QApplication::clipboard()->setText(QStringLiteral("VLM-NEW-CODE"));
  QTest::mouseClick(screen->pasteButton(), Qt::LeftButton);
  EXPECT_EQ(error(), std::nullopt);
}

TEST_F(LoginTest, EnterWhileBusyShowsTheSpinnerAndSignsInOnce) {
  app.kv->held.insert(QStringLiteral("device_id"));
  type(QStringLiteral("VLM-ABCDEF"));
  enter();
  ASSERT_TRUE(UiApp::waitFor([&] { return app.state->busy(); }));
  EXPECT_TRUE(screen->submitButton()->look().spinner);
  EXPECT_FALSE(screen->submitButton()->isEnabled());
  EXPECT_FALSE(screen->codeField()->hasFocus());
  enter();  // ignored by the state while busy
  app.kv->held.clear();
  app.kv->gate.open();
  ASSERT_TRUE(UiApp::waitFor([&] { return !app.state->busy(); }));
  EXPECT_FALSE(screen->submitButton()->look().spinner);
  // One sign-in ran: it made one device id and ended with one message.
  EXPECT_EQ(app.kv->entries.count(QStringLiteral("device_id")), 1u);
  EXPECT_EQ(app.messages->raised.size(), 1);
}

TEST_F(LoginTest, PasteTrimsAndClearsErrorsButWhiteSpaceChangesNothing) {
  QTest::mouseClick(screen->submitButton(), Qt::LeftButton);
  ASSERT_EQ(error(), kEmpty);
  type(QStringLiteral("keep"));
  QTest::mouseClick(screen->submitButton(), Qt::LeftButton);
  ASSERT_EQ(error(), kShort);

  QApplication::clipboard()->setText(QStringLiteral(" \n\t "));
  QTest::mouseClick(screen->pasteButton(), Qt::LeftButton);
  EXPECT_EQ(screen->codeField()->text(), QStringLiteral("keep"));
  EXPECT_EQ(error(), kShort);

  QApplication::clipboard()->setText(QStringLiteral("\nVLM-7F3K-92QX\r\n"));
  QTest::mouseClick(screen->pasteButton(), Qt::LeftButton);
  EXPECT_EQ(screen->codeField()->text(), QStringLiteral("VLM-7F3K-92QX"));
  EXPECT_EQ(error(), std::nullopt);
  EXPECT_EQ(screen->pasteButton()->toolTip(), QStringLiteral("چسباندن"));
}

TEST_F(LoginTest, FieldAndBotPanel) {
  TextField* field = screen->codeField();
  EXPECT_EQ(field->placeholderText(), QStringLiteral("کد اشتراک"));
  EXPECT_EQ(field->maxLength(), 128);
  EXPECT_EQ(field->layoutDirection(), Qt::LeftToRight);
  EXPECT_TRUE(field->alignment() & Qt::AlignHCenter);
  // The paste button stands at the start side, the right edge.
  EXPECT_GT(screen->pasteButton()->x(), field->width() / 2);
  field->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 1000));
  EXPECT_EQ(field->look().border, theme::color(theme::violet));
  EXPECT_DOUBLE_EQ(field->look().borderWidth, 1.4);
  // The hint stays while the empty field has focus. The cursor blinks at the centre, so the
  // columns around it are left out of the comparison.
  auto withoutCursor = [field] {
    QImage image = field->grab().toImage();
    const int centre = image.width() / 2;
    for (int y = 0; y < image.height(); ++y)
      for (int x = centre - 4; x <= centre + 4; ++x) image.setPixel(x, y, 0);
    return image;
  };
  const QImage hinted = withoutCursor();
  field->setPlaceholderText(QString());
  EXPECT_NE(withoutCursor(), hinted);
  field->setPlaceholderText(QStringLiteral("کد اشتراک"));
  QTest::mouseClick(screen->botPanel(), Qt::LeftButton);
  EXPECT_EQ(app.links.opened, QList<QUrl>{links::subscriptionBot()});
}

}  // namespace
}  // namespace velmor::test
