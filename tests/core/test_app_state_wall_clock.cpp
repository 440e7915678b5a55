// The state times its intervals on the monotonic clock, whatever the wall clock does. The test
// runs itself again in a child process under libfaketime, which moves that process's wall clock
// when the test rewrites an offset file and leaves its monotonic clock alone: a real jump of the
// system's time, seen by the real code.

#include "app_state_support/state_harness.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace velmor::test {
namespace {

const char* kOffsetFile = "FAKETIME_TIMESTAMP_FILE";

// Sets how far the wall clock is moved from the real time, in libfaketime's words ("+1h").
void stepWallClock(const char* offset) {
  QFile file(qEnvironmentVariable(kOffsetFile));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(offset) < 0 || !file.flush()) {
    throw std::runtime_error("cannot write the wall clock's offset");
  }
}

TEST(AppStateWallClock, AJumpOfTheWallClockMovesNoInterval) {
  if (!qEnvironmentVariableIsSet(kOffsetFile)) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VELMOR_LIBFAKETIME));
    env.insert(QString::fromLatin1(kOffsetFile), dir.filePath(QStringLiteral("offset")));
    env.insert(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
    env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0"));  // the preload comes first
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=AppStateWallClock.*")});
    ASSERT_TRUE(child.waitForFinished(50000)) << "the run under libfaketime did not end";
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    return;
  }
  stepWallClock("+0");
  Listener a;
  Listener b;
  Listener c;
  auto fake = std::make_unique<FakeVpnBridge>();
  FakeVpnBridge* vpn = fake.get();
  auto kv = std::make_shared<TestStore>();
  kv->put("session", "s-1");
  kv->put("profile_json", text(profileJson({serverJson("A", "turkey", a.port()), serverJson("B", "turkey", b.port()),
                                             serverJson("C", "turkey", c.port())})));
  ApiSettings offline;
  offline.baseAddress.clear();
  // No clock given: the product's own.
  AppState state(std::make_unique<ApiClient>(offline), std::make_unique<SecureStore>(kv), std::move(fake));
  AppState::Timing timing;
  timing.tickPeriod = std::chrono::hours(1);  // ticks are driven by the test
  timing.settleInterval = 20ms;
  AppStateTuning(state).setTiming(timing);
  await(state.init());

  // A session of a moment, during which the wall clock jumps an hour ahead.
  await(state.toggle());
  ASSERT_TRUE(waitUntil([&] { return state.vpnState() == VpnState::connected; }));
  await(state.liveTick());
  const QDateTime before = QDateTime::currentDateTimeUtc();
  stepWallClock("+1h");
  ASSERT_GE(before.secsTo(QDateTime::currentDateTimeUtc()), 3500) << "the wall clock did not move: no libfaketime?";
  await(state.toggle());
  ASSERT_TRUE(waitUntil([&] { return state.vpnState() == VpnState::disconnected; }));
  ASSERT_TRUE(state.lastSession());
  EXPECT_LT(state.lastSession()->duration, 60s) << "the session's length followed the wall clock";

  // A switches to B; the wall clock jumps two minutes ahead; B fails at once. Less than a minute
  // has passed, so there is no second switch.
  await(state.toggle());
  ASSERT_TRUE(waitUntil([&] { return state.vpnState() == VpnState::connected; }));
  a.close();
  for (int i = 0; i < 3; ++i) await(state.liveTick());
  ASSERT_EQ(vpn->startConfigs().size(), 3);
  ASSERT_TRUE(waitUntil([&] { return state.vpnState() == VpnState::connected; }));
  ASSERT_EQ(state.currentServer()->id, "B");
  stepWallClock("+1h2m");
  b.close();
  for (int i = 0; i < 3; ++i) await(state.liveTick());
  EXPECT_EQ(vpn->startConfigs().size(), 3) << "a second switch came within a minute";
  EXPECT_EQ(state.currentServer()->id, "B");
}

}  // namespace
}  // namespace velmor::test
