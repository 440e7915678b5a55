// Sign-in end to end: the root with the real backend client against the HTTPS test backend over
// TLS, storing the session in the real keyring. Runs under tests/core/with_keyring.sh.
#include "backend/test_backend.h"
#include "controls/text_field.h"
#include "platform/keychain_store.h"
#include "screens/login/login_screen.h"
#include "screens/shell.h"
#include "support/ui_harness.h"
#include "backend/await.h"

#include <QTemporaryDir>
#include <QTest>

#include <fstream>

#include <gtest/gtest.h>

namespace velmor::test {
namespace {

// Follows one session through its whole life: typed code, shell, stored entry, logout, login
// again. The face name tells which screen the root shows, and each change is waited for because it
// arrives through the event loop.
TEST(SignInEndToEnd, AgainstTheBackendThroughTheKeyring) {
  QTemporaryDir dir;
  const QString profile = dir.filePath(QStringLiteral("profile.json"));
  // The unnamed stream closes at the end of this statement, so the profile is complete on disk
  // before the backend starts with its path.
  std::ofstream(profile.toStdString()) << profileJson(20, 30, 12.5, "Keyring Pro").dump();
  TestBackend backend;
  TestBackend::Options options;
  options.profileFile = profile;
  backend.start(options);

  ApiSettings api;
  api.baseAddress = backend.baseAddress();
  api.roots = sharedTestCerts().caRoots();
  auto keyring = std::make_shared<KeychainStore>(QStringLiteral("velmor-ui-test"));
  // The state's store is built on this same keyring object, so the test can read the entry
  // directly instead of relying on what the app reports.
  AppState state(std::make_unique<ApiClient>(api), std::make_unique<SecureStore>(keyring),
                 std::make_unique<FakeVpnBridge>());
  AppStateTuning(state).setRegionPing(fixedPings({}));
  MessageLog messages(state);
  RecordingLinks links;
  auto root = std::make_unique<VelmorApp>(state, links, nullptr, 1.0);
  root->resize(1280, 720);
  root->show();
  state.init();
  ASSERT_TRUE(QTest::qWaitFor([&] { return root->faceName() == QLatin1String("login"); }, 10000));

  auto* login = static_cast<LoginScreen*>(root->face());
  QTest::keyClicks(login->codeField(), QStringLiteral("VLM-KEYRING-1"));
  QTest::keyClick(login->codeField(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return root->faceName() == QLatin1String("shell"); }, 20000))
      << messages.last().value_or(QString()).toStdString();
  // An assertion, because the next line dereferences the profile.
  ASSERT_TRUE(state.profile());
  EXPECT_EQ(state.profile()->name, QStringLiteral("Keyring Pro"));
  EXPECT_EQ(await(keyring->read(QStringLiteral("session"))), std::optional<QString>(QStringLiteral("demo-session")));

  await(state.logout());
  ASSERT_TRUE(QTest::qWaitFor([&] { return root->faceName() == QLatin1String("login"); }, 10000));
  // The login face alone would not prove the logout: the stored entry has to be gone too, and an
  // absent one reads as nullopt.
  EXPECT_EQ(await(keyring->read(QStringLiteral("session"))), std::nullopt);
  root.reset();
}

}  // namespace
}  // namespace velmor::test
