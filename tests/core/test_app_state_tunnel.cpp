// One run through the real desktop tunnel controller: the stand-in engine and a real relay client
// as child processes, the exits' probe ports as loopback listeners, the live timer really ticking.
// Afterwards nothing of it is left: no temporary directory and no child process.

#include "app_state_support/state_harness.h"
#include "tunnel_support/tunnel_harness.h"

#include "core/windows_vpn.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace velmor::test {
namespace {

TEST(AppStateTunnel, ConnectTickSwitchAndDisconnect) {
  const std::vector<int> before = childPids();
  Listener a;
  Listener b;
  QTemporaryDir temporaryRoot;
  ASSERT_TRUE(temporaryRoot.isValid());

  auto controller = std::make_unique<WindowsVpn>(QStringLiteral(VELMOR_TEST_ENGINE_DIR), temporaryRoot.path());
  controller->setStopGrace(2s);
  WindowsVpn* vpn = controller.get();
  auto kv = std::make_shared<TestStore>();
  // A carries anti-lag data, so its start also launches a relay client.
  kv->put("session", "s-1");
  kv->put("profile_json", text(profileJson({serverJson("A", "turkey", a.port(), true),
                                             serverJson("B", "turkey", b.port())})));
  ApiSettings offline;
  offline.baseAddress.clear();
  SteppedClock clock;
  AppState state(std::make_unique<ApiClient>(offline), std::make_unique<SecureStore>(kv), std::move(controller),
                 clock.clock());
  AppState::Timing timing;
  timing.tickPeriod = 150ms;
  state.setTiming(timing);
  await(state.init());
  state.clearMessage();

  await(state.toggle());
  ASSERT_TRUE(waitUntil([&] { return state.vpnState() == VpnState::connected; }, 10s)) 
      << state.message().value_or(QString()).toStdString();
  EXPECT_EQ(state.currentServer()->id, "A");
  {
    // Anti-lag is on: the engine was given A's exit through the local relay client.
    QFile file(QDir(vpn->temporaryDirectory()).filePath(QStringLiteral("config.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Json config = Json::parse(file.readAll().toStdString());
    EXPECT_FALSE(config.contains("velmor_multipath"));
    const Json& exit = config["outbounds"][0];
    EXPECT_EQ(exit["tag"], "exit-turkey");
    EXPECT_EQ(exit["server"], "127.0.0.1");
    EXPECT_NE(exit["server_port"], 443);
  }
  ASSERT_TRUE(waitUntil([&] { return state.tickCount() >= 3; }));
  for (const auto& sample : state.liveSamples()) EXPECT_TRUE(sample);

  // A stops answering: three misses later the state is on B, with the switch message.
  a.close();
  ASSERT_TRUE(waitUntil([&] { return state.message().has_value(); }, 15s));
  EXPECT_EQ(state.message(), QStringLiteral("مسیر قبلی جواب نمیداد؛ خودکار رفتیم روی ") + QStringLiteral("Exit B."));
  ASSERT_TRUE(waitUntil([&] { return state.vpnState() == VpnState::connected; }, 10s));
  EXPECT_EQ(state.currentServer()->id, "B");
  EXPECT_EQ(state.triedServerIds(), QSet<QString>{"A"});
  ASSERT_TRUE(waitUntil([&] { return state.tickCount() >= 2; }));

  clock.advance(42s);
  const auto samples = state.liveSamples();
  await(state.toggle());
  ASSERT_TRUE(waitUntil([&] { return state.vpnState() == VpnState::disconnected; }, 10s));
  ASSERT_TRUE(state.lastSession());
  EXPECT_EQ(state.lastSession()->duration, 42s);
  EXPECT_EQ(state.lastSession()->lossPercent, 0);
  EXPECT_FALSE(state.liveTimer());
  // Nothing of either start is left on disk, and no engine or relay client is left running.
  EXPECT_TRUE(QDir(temporaryRoot.path()).isEmpty());
  EXPECT_TRUE(waitUntil([&] { return childPids(before).empty(); }, 5s));
}

}  // namespace
}  // namespace velmor::test
