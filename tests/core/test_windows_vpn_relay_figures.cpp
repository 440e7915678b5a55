// The controller reads the figures its real relay clients print: per exit and path, a path whose
// forwarder drops everything is dead beside a clean one, a client whose lines stop is stalled, and
// scripted losses add up exactly to the saved answers.
#include "core/windows_vpn.h"

#include "tunnel_support/tunnel_harness.h"
#include "udp_fixtures.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <vector>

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

// A relay answer's number: bytes 8 to 11 of the packet, after the session id.
std::uint32_t answerNumber(const std::vector<std::uint8_t>& packet) {
  if (packet.size() < 12) return 0;
  return std::uint32_t{packet[8]} << 24 | std::uint32_t{packet[9]} << 16 | std::uint32_t{packet[10]} << 8 | packet[11];
}

// Both paths lose answers picked by their numbers over a stretch: the first the numbers ending in
// 1 or 3, the second (20 ms slower) those ending in 3, 5 or 7. The first misses fewer, so it is the
// best path, and the saved answers are exactly those it lost and the second delivered: the numbers
// ending in 1. Those ending in 3 reached the engine over neither path and count for neither.
TEST_F(RelayFigures, SavedAnswersAreExactlyWhatTheBestPathLostAndTheOtherDelivered) {
  constexpr std::uint32_t kFrom = 300, kTo = 500;  // the engine sends 50 a second: from 6 s to 10 s
  const auto picks = [](std::initializer_list<std::uint32_t> endings) {
    return [endings = std::vector<std::uint32_t>(endings)](const std::vector<std::uint8_t>& packet) {
      const std::uint32_t n = answerNumber(packet);
      return n >= kFrom && n < kTo && std::find(endings.begin(), endings.end(), n % 10) != endings.end();
    };
  };
  RelayBackend backend;
  const auto server = fixtures::parseAddr(backend.relayServer.toStdString());
  ASSERT_TRUE(server);
  fixtures::LossyForwarder best(*server, 0.0, 0ms);
  fixtures::LossyForwarder slower(*server, 0.0, 20ms);
  best.setAnswerDropsByContent(picks({1, 3}));
  slower.setAnswerDropsByContent(picks({3, 5, 7}));

  EngineDir engine(true, EngineDir::Relay::real);
  WindowsVpn vpn(engine.path(), root());
  EventLog log(vpn);
  ASSERT_TRUE(await(vpn.start(builtConfig(
      {{"turkey", "203.0.113.10", {QString::fromStdString(best.address().str()), QString::fromStdString(slower.address().str())}, backend.key}},
      true))));
  ASSERT_TRUE(log.waitForCount(2));
  const auto answers = [&vpn] { return vpn.exitPaths().isEmpty() ? 0 : vpn.exitPaths()[0].answers(); };
  // What the start may have missed while the server learnt the second path is settled by now,
  // well before the stretch.
  ASSERT_TRUE(eventually([&] { return answers() >= 200; }, 15s));
  const ExitPaths before = vpn.exitPaths()[0];
  ASSERT_LT(before.answers(), kFrom - 20) << "the stretch began before the first reading";
  // The stretch's last answers are settled a second after them.
  ASSERT_TRUE(eventually([&] { return answers() >= kTo + 100; }, 20s));
  const ExitPaths after = vpn.exitPaths()[0];
  const auto lost = [&](qsizetype p) { return after.paths[p].total.missing - before.paths[p].total.missing; };
  EXPECT_EQ(lost(0), 20u);  // numbers ending in 1
  EXPECT_EQ(lost(1), 40u);  // numbers ending in 5 or 7
  EXPECT_EQ(after.bestPath(), 0);
  EXPECT_EQ(after.saved() - before.saved(), 20u);
  // The slower path's copies come its delay after the first copies, and a loaded machine may wake
  // the forwarder a little late; the median within 1/16 of its value.
  ASSERT_TRUE(after.paths[1].total.leadP50Us);
  EXPECT_GE(*after.paths[1].total.leadP50Us, 20'000u - 20'000u / 16);
  EXPECT_LE(*after.paths[1].total.leadP50Us, 28'000u);

  await(vpn.stop());
  ASSERT_TRUE(log.waitForCount(4));
  expectClean(backend.pids());
}

}  // namespace
}  // namespace velmor::test
