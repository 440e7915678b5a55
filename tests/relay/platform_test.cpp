// The platform seam over real loopback sockets, with Asio alone, so that the same cases run on
// Linux and, cross-built, under Wine.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "relay/client.h"
#include "relay/platform.h"

namespace velmor::relay::platform {
namespace {

using namespace std::chrono_literals;
using udp = asio::ip::udp;

const auto kLoopback = asio::ip::make_address_v4("127.0.0.1");

// A socket prepared the way the relay prepares its own.
udp::socket relaySocket(asio::io_context& ctx) {
  udp::socket s(ctx, udp::endpoint(kLoopback, 0));
  s.native_non_blocking(true);
  disableResetReports(s.native_handle());
  return s;
}

// A port that nothing listens on (bound once, then let go).
std::uint16_t closedPort(asio::io_context& ctx) {
  udp::socket s(ctx, udp::endpoint(kLoopback, 0));
  return s.local_endpoint().port();
}

// Waits up to limit for s to be readable.
bool readable(asio::io_context& ctx, udp::socket& s, std::chrono::milliseconds limit = 5000ms) {
  bool ready = false;
  s.async_wait(udp::socket::wait_read, [&](std::error_code ec) { ready = !ec; });
  ctx.restart();
  ctx.run_for(limit);
  if (!ready) {
    s.cancel();
    ctx.restart();
    ctx.run();
  }
  return ready;
}

// One datagram or an error, waited for up to limit.
struct Received {
  std::error_code ec;
  std::string text;
  bool timedOut = false;
};
Received receiveOne(asio::io_context& ctx, udp::socket& s, std::chrono::milliseconds limit = 5000ms) {
  Received r{{}, {}, true};
  std::vector<char> buf(2048);
  udp::endpoint from;
  s.async_receive_from(asio::buffer(buf), from, [&](std::error_code ec, std::size_t n) {
    r = {ec, std::string(buf.data(), ec ? 0 : n), false};
  });
  ctx.restart();
  ctx.run_for(limit);
  if (r.timedOut) {
    s.cancel();
    ctx.restart();
    ctx.run();
    r.timedOut = true;
  }
  return r;
}

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(RelayPlatform, ABatchHoldsEveryWaitingDatagramWithItsSourceAndMarksOversizeOnes) {
  asio::io_context ctx;
  auto rx = relaySocket(ctx);
  auto tx = relaySocket(ctx);
  const std::vector<std::string> sent = {"one", std::string(64, 'b'), std::string(65, 'c'), "four"};
  for (const auto& s : sent) tx.send_to(asio::buffer(s), rx.local_endpoint());

  RecvBatch batch(8, 64);
  std::vector<std::pair<std::string, bool>> got;
  while (got.size() < sent.size() && readable(ctx, rx)) {
    std::error_code ec;
    const std::size_t n = batch.receive(rx.native_handle(), ec);
    ASSERT_FALSE(ec) << ec.message();
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(normalise(batch.source(i)), tx.local_endpoint());
      const auto d = batch.data(i);
      got.emplace_back(std::string(d.begin(), d.end()), batch.truncated(i));
    }
  }
  ASSERT_EQ(got.size(), sent.size());
  EXPECT_EQ(got[0], std::make_pair(sent[0], false));
  EXPECT_EQ(got[1], std::make_pair(sent[1], false));
  EXPECT_TRUE(got[2].second) << "a 65-byte datagram in a 64-byte slot";
  EXPECT_EQ(got[3], std::make_pair(sent[3], false));

  // Nothing waiting: no datagram and no error.
  std::error_code ec;
  EXPECT_EQ(batch.receive(rx.native_handle(), ec), 0u);
  EXPECT_FALSE(ec) << ec.message();
}

TEST(RelayPlatform, EveryDestinationGetsItsCopyEvenAfterOneThatFails) {
  asio::io_context ctx;
  udp::socket dual(ctx);
  ASSERT_FALSE(bindDualStack(dual, 0));
  dual.native_non_blocking(true);
  disableResetReports(dual.native_handle());
  auto a = relaySocket(ctx);
  auto b = relaySocket(ctx);
  // The client sends to IPv4 paths through its dual-stack socket as mapped addresses.
  auto mapped = [&](const udp::socket& s) {
    const auto e = s.local_endpoint();
    if (!dual.local_endpoint().address().is_v6()) return e;
    return udp::endpoint(asio::ip::make_address_v6(asio::ip::v4_mapped, e.address().to_v4()), e.port());
  };
  const udp::endpoint nowhere(dual.local_endpoint().address().is_v6() ? udp::endpoint(asio::ip::address_v6::any(), 0)
                                                                      : udp::endpoint(asio::ip::address_v4::any(), 0));
  const std::vector<Route> to = {{nowhere, {}}, {mapped(a), {}}, {nowhere, {}}, {mapped(b), {}}, {mapped(b), {}}};
  sendToAll(dual.native_handle(), bytes("copy"), to);

  for (auto [s, copies] : {std::pair{&a, 1}, std::pair{&b, 2}}) {
    for (int i = 0; i < copies; ++i) {
      const auto r = receiveOne(ctx, *s);
      ASSERT_FALSE(r.timedOut) << "copy " << i + 1 << " of " << copies;
      EXPECT_FALSE(r.ec) << r.ec.message();
      EXPECT_EQ(r.text, "copy");
    }
    // Loopback delivers at once: a copy too many would be here by now.
    EXPECT_TRUE(receiveOne(ctx, *s, 100ms).timedOut);
  }
}

// On a socket bound to the wildcard address each datagram tells the address it was sent to; on
// loopback, 127.0.0.2 is one of this host's addresses too.
TEST(RelayPlatform, ABatchTellsTheAddressEachDatagramCameTo) {
  asio::io_context ctx;
  udp::socket wildcard(ctx);
  ASSERT_FALSE(bindDualStack(wildcard, 0));
  wildcard.native_non_blocking(true);
  disableResetReports(wildcard.native_handle());
  ASSERT_FALSE(enableLocalAddress(wildcard));
  auto tx = relaySocket(ctx);
  const std::uint16_t port = wildcard.local_endpoint().port();
  const std::vector<std::string> to = {"127.0.0.2", "127.0.0.1"};
  for (const auto& a : to) tx.send_to(asio::buffer(a), udp::endpoint(asio::ip::make_address(a), port));

  RecvBatch batch(4, 64);
  std::vector<std::string> got;
  while (got.size() < to.size() && readable(ctx, wildcard)) {
    std::error_code ec;
    const std::size_t n = batch.receive(wildcard.native_handle(), ec);
    ASSERT_FALSE(ec) << ec.message();
    for (std::size_t i = 0; i < n; ++i) {
      const auto d = batch.data(i);
      const std::string text(d.begin(), d.end());
      EXPECT_EQ(normalise(Endpoint(batch.local(i), 1)).address().to_string(), text);
      got.push_back(text);
    }
  }
  EXPECT_EQ(got, to);
}

// An unreachable answer to one send must not end the task that reads the socket.
TEST(RelayPlatform, ReadingGoesOnAfterAnIcmpUnreachable) {
  asio::io_context ctx;
  {
    SCOPED_TRACE("unconnected socket, read as the client reads its local socket");
    auto s = relaySocket(ctx);
    auto peer = relaySocket(ctx);
    const udp::endpoint gone(kLoopback, closedPort(ctx));
    sendNow(s.native_handle(), bytes("to nobody"), &gone);
    sendNow(s.native_handle(), bytes("to nobody"), &gone);
    peer.send_to(asio::buffer(std::string("hello")), s.local_endpoint());
    const auto r = receiveOne(ctx, s);
    ASSERT_FALSE(r.timedOut);
    EXPECT_FALSE(r.ec) << r.ec.message();
    EXPECT_EQ(r.text, "hello");
  }
  {
    SCOPED_TRACE("connected socket, read as the server reads a backend socket");
    const std::uint16_t port = closedPort(ctx);
    auto s = relaySocket(ctx);
    s.connect(udp::endpoint(kLoopback, port));
    sendNow(s.native_handle(), bytes("backend down"), nullptr);
    // The backend comes back on its port and answers.
    udp::socket back(ctx, udp::endpoint(kLoopback, port));
    back.send_to(asio::buffer(std::string("back")), s.local_endpoint());
    Received r;
    for (int attempt = 0; attempt < 3; ++attempt) {
      r = receiveOne(ctx, s);
      ASSERT_FALSE(r.timedOut);
      if (!r.ec) break;
      EXPECT_TRUE(isTransient(r.ec)) << r.ec.message();
    }
    EXPECT_FALSE(r.ec) << r.ec.message();
    EXPECT_EQ(r.text, "back");
  }
}

}  // namespace
}  // namespace velmor::relay::platform
