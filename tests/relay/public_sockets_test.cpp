// The server's public sockets over real loopback sockets: one per thread on one port, each
// session's datagrams steered to its owner's socket, and an address in use refused.
#include <gtest/gtest.h>
#include <poll.h>

#include <cerrno>

#include "test_util.h"

namespace velmor::relay::testing {
namespace {

const Endpoint kAnyLoopbackPort(asio::ip::make_address("127.0.0.1"), 0);

std::vector<asio::ip::udp::socket> openFor(Server& server, const Endpoint& at, std::error_code& ec) {
  std::vector<asio::ip::udp::socket> sockets;
  ec = openPublicSockets(server, formatAddress(at), at, sockets);
  return sockets;
}

// Which of the sockets a datagram is waiting on, or -1 when none has one within the time.
int readyIndex(std::vector<asio::ip::udp::socket>& sockets) {
  std::vector<pollfd> fds;
  for (auto& s : sockets) fds.push_back({s.native_handle(), POLLIN, 0});
  if (::poll(fds.data(), fds.size(), 2000) <= 0) return -1;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents & POLLIN) {
      std::uint8_t buf[64];
      ::recv(fds[i].fd, buf, sizeof buf, 0);
      return static_cast<int>(i);
    }
  }
  return -1;
}

TEST(PublicSockets, OnePerThreadOnOnePortAndEachSessionOnItsOwnersSocket) {
  Server server(4);
  std::error_code ec;
  auto sockets = openFor(server, kAnyLoopbackPort, ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_EQ(sockets.size(), 4u);
  const auto port = sockets.front().local_endpoint().port();
  for (auto& s : sockets) EXPECT_EQ(s.local_endpoint().port(), port);

  // The socket is picked before any check, from the session id's first bytes; the same session
  // from several addresses (its paths) lands on one socket.
  Peer a, b;
  for (std::uint8_t first = 0; first < 12; ++first) {
    const SessionID id{7, 1, 2, first, 0, 0, 0, 0};
    for (Peer* p : {&a, &b}) {
      Bytes datagram(id.begin(), id.end());
      datagram.resize(40, 0);
      p->send(datagram, sockets.front().local_endpoint());
      EXPECT_EQ(readyIndex(sockets), static_cast<int>(server.ownerOf(id))) << int(first);
    }
  }
}

TEST(PublicSockets, AnAddressInUseIsRefusedEvenByAnotherServersSharedSockets) {
  Server first(4);
  std::error_code ec;
  auto held = openFor(first, kAnyLoopbackPort, ec);
  ASSERT_FALSE(ec);
  const auto taken = held.front().local_endpoint();
  for (unsigned threads : {1u, 4u}) {
    Server second(threads);
    openFor(second, taken, ec);
    EXPECT_EQ(ec.value(), EADDRINUSE) << threads << " threads: " << ec.message();
  }
  Peer plain;
  Server third(2);
  openFor(third, plain.address(), ec);
  EXPECT_EQ(ec.value(), EADDRINUSE) << ec.message();
}

}  // namespace
}  // namespace velmor::relay::testing
