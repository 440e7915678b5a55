// The controller reads the figures its real relay clients print: per exit and path, a path whose
// forwarder drops everything is dead beside a clean one, and a client whose lines stop is stalled.
#include "core/windows_vpn.h"

#include "tunnel_support/tunnel_harness.h"
#include "udp_fixtures.h"

#include <gtest/gtest.h>

#include <signal.h>

namespace velmor::test {
namespace {

class RelayFigures : public TunnelTest {};

std::vector<int> relayClients(const std::vector<int>& except) {
  std::vector<int> pids;
  for (int pid : childPids(except)) {
    if (commandLine(pid).contains(QStringLiteral("client"))) pids.push_back(pid);
  }
  return pids;
}

TEST_F(RelayFigures, EachPathAsItsClientCountedItAndStalledWhenItsLinesStop) {
  RelayBackend backend;
  const auto server = fixtures::parseAddr(backend.relayServer.toStdString());
  ASSERT_TRUE(server);
  fixtures::LossyForwarder clean(*server, 0.0, 0ms);
  fixtures::LossyForwarder dead(*server, 1.0, 0ms);
  const QString cleanPath = QString::fromStdString(clean.address().str());
  const QString deadPath = QString::fromStdString(dead.address().str());

  EngineDir engine(true, EngineDir::Relay::real);
  WindowsVpn vpn(engine.path(), root());
  vpn.setRelayStallAfter(2s);
  EventLog log(vpn);
  int told = 0;
  QObject::connect(&vpn, &VpnBridge::exitPathsChanged, [&told] { ++told; });
  ASSERT_TRUE(await(vpn.start(builtConfig({{"turkey", "203.0.113.10", {cleanPath, deadPath}, backend.key}}, true))));
  ASSERT_TRUE(log.waitForCount(2));

  // The stand-in engine sends 50 datagrams a second; the dead path's misses are settled a second
  // after their first copies.
  const auto carrying = [&vpn] {
    const auto exits = vpn.exitPaths();
    return exits.size() == 1 && exits[0].paths.size() == 2 && exits[0].paths[0].total.first >= 50 &&
           exits[0].paths[1].window.missing > 0 && !exits[0].stalled;
  };
  ASSERT_TRUE(eventually(carrying, 10s));
  EXPECT_GE(told, 2);
  ExitPaths exit = vpn.exitPaths()[0];
  EXPECT_EQ(exit.exit, QStringLiteral("exit-turkey"));
  EXPECT_EQ(exit.paths[0].path, cleanPath);
  EXPECT_EQ(exit.paths[1].path, deadPath);
  EXPECT_EQ(exit.paths[1].total.received, 0u);
  EXPECT_EQ(exit.paths[0].total.missing, 0u);
  EXPECT_EQ(exit.condition(0), PathCondition::carrying);
  EXPECT_EQ(exit.condition(1), PathCondition::dead);
  EXPECT_EQ(exit.firstShare(0), 100);
  EXPECT_EQ(exit.missingShare(1), 100);
  // The clean path alone would have lost nothing: anti-lag saved nothing here.
  EXPECT_EQ(exit.bestPath(), 0);
  EXPECT_EQ(exit.saved(), 0u);

  const std::vector<int> clients = relayClients(backend.pids());
  ASSERT_EQ(clients.size(), 1u);
  ::kill(clients[0], SIGSTOP);
  EXPECT_TRUE(eventually([&vpn] { return !vpn.exitPaths().isEmpty() && vpn.exitPaths()[0].stalled; }, 6s));
  EXPECT_EQ(vpn.exitPaths()[0].condition(0), PathCondition::stalled);
  ::kill(clients[0], SIGCONT);
  EXPECT_TRUE(eventually(carrying, 6s));

  await(vpn.stop());
  ASSERT_TRUE(log.waitForCount(4));
  EXPECT_TRUE(vpn.exitPaths().isEmpty());
  expectClean(backend.pids());
}

}  // namespace
}  // namespace velmor::test
