// Shared pieces of the relay tests: a plain UDP peer, a server running on its own thread with a
// steppable clock, and a bounded wait.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "relay/client.h"
#include "relay/platform.h"
#include "relay/proto.h"
#include "relay/public_sockets.h"
#include "relay/server.h"
#include "udp_fixtures.h"

namespace velmor::relay::testing {

using namespace std::chrono_literals;

inline Bytes testKey() { return Bytes(32, 0x5a); }

inline Endpoint toEndpoint(const fixtures::Addr& a) {
  Endpoint e;
  std::memcpy(e.data(), &a.ss, a.len);
  e.resize(a.len);
  return normalise(e);
}

inline fixtures::Addr toAddr(const Endpoint& e) {
  return *fixtures::parseAddr(formatAddress(normalise(e)));
}

inline Endpoint loopback(const Endpoint& e) {
  return Endpoint(asio::ip::make_address("127.0.0.1"), e.port());
}

// Polls pred until it holds or the time is up.
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 3000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return pred();
}

// Whether every UDP socket of this network namespace bound to the port has an empty receive queue,
// from the kernel's socket tables: a test that cannot see a datagram's effect waits on this for the
// datagram to have been read.
inline bool receiveQueueEmpty(std::uint16_t port) {
  for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues;
      if (!(fields >> slot >> local >> remote >> state >> queues)) continue;
      const auto colon = local.rfind(':');
      const auto split = queues.find(':');
      if (colon == std::string::npos || split == std::string::npos) continue;
      if (std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
      if (std::stoul(queues.substr(split + 1), nullptr, 16) != 0) return false;
    }
  }
  return true;
}

// A UDP socket on loopback that tests drive by hand.
class Peer {
 public:
  // Its receive buffer is as large as the relay's, so that a test that reads in bursts loses
  // nothing on a loaded machine.
  explicit Peer(const std::string& bind = "127.0.0.1:0") : fd_(fixtures::bindUdp(*fixtures::parseAddr(bind))) {
    const int size = 4 * 1024 * 1024;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  ~Peer() { ::close(fd_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  Endpoint address() const { return toEndpoint(fixtures::localAddr(fd_)); }
  void send(std::span<const std::uint8_t> data, const Endpoint& to) const {
    const auto a = toAddr(to);
    ::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&a.ss), a.len);
  }
  // One datagram, or nothing within the time.
  std::optional<Bytes> receive(std::chrono::milliseconds limit = 2000ms, Endpoint* from = nullptr) const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
    Bytes buf(65536);
    fixtures::Addr src;
    src.len = sizeof src.ss;
    const ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&src.ss), &src.len);
    if (n < 0) return std::nullopt;
    if (from) *from = toEndpoint(src);
    buf.resize(static_cast<std::size_t>(n));
    return buf;
  }

 private:
  int fd_;
};

// Hands each datagram that reaches app to record until all holds (or the limit is up: the test's
// own checks then fail), then looks a little longer, so that a datagram delivered twice is seen.
// A quiet spell is no sign that the stream has ended: on a loaded machine answers stall for longer.
inline void receiveAll(const Peer& app, const std::function<void(const Bytes&)>& record,
                       const std::function<bool()>& all, std::chrono::milliseconds limit = 10000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!all() && std::chrono::steady_clock::now() < end)
    if (auto got = app.receive(100ms)) record(*got);
  while (auto got = app.receive(50ms)) record(*got);
}

// How many threads the tests' servers run: VELMOR_RELAY_TEST_THREADS, 1 when unset, so that a
// build can run the whole suite against a server on several threads.
inline unsigned testServerThreads() {
  const char* v = std::getenv("VELMOR_RELAY_TEST_THREADS");
  const int n = v ? std::atoi(v) : 1;
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

// Where a test server listens: on 127.0.0.1, or on every address as an exit host does.
enum class Listen { loopback, anyV4, dualStack };

// A relay server serving on a thread of its own (and its further threads); its clock stands still
// until a test steps it. address is where clients reach it (127.0.0.1 and the port, whatever it
// listens on).
class RunningServer {
 public:
  explicit RunningServer(const Endpoint& backend, std::uint16_t port = 0,
                         const std::function<void(Server&)>& configure = {}, Listen listen = Listen::loopback,
                         unsigned threads = testServerThreads())
      : server(threads) {
    server.Key = testKey();
    server.Backend = backend;
    server.now = [this] { return base_ + std::chrono::nanoseconds(offset_.load()); };
    if (configure) configure(server);
    const std::string host = listen == Listen::dualStack ? "" : listen == Listen::anyV4 ? "0.0.0.0" : "127.0.0.1";
    const std::string text = host + ":" + std::to_string(port);
    std::string error;
    const auto at = resolveUdp(text, error);
    if (!at) throw std::runtime_error(error);
    std::vector<asio::ip::udp::socket> sockets;
    if (const auto ec = openPublicSockets(server, text, *at, sockets)) throw std::system_error(ec);
    address = Endpoint(asio::ip::make_address("127.0.0.1"), sockets.front().local_endpoint().port());
    thread_ = std::thread([this, s = std::move(sockets)]() mutable {
      result = server.Serve(std::move(s));
      ended = true;
    });
  }
  ~RunningServer() { stop(); }

  void stop() {
    if (!thread_.joinable()) return;
    server.Close();
    thread_.join();
  }
  void step(Server::Duration d) { offset_ += std::chrono::duration_cast<std::chrono::nanoseconds>(d).count(); }
  Server::TimePoint now() const { return server.now(); }

  Server server;
  Endpoint address;
  std::error_code result;  // read it once ended holds
  std::atomic<bool> ended{false};

 private:
  const Server::TimePoint base_ = Server::Clock::now();
  std::atomic<std::int64_t> offset_{0};
  std::thread thread_;
};

}  // namespace velmor::relay::testing
