// The relay server: public sockets, sessions keyed by session id and divided among threads, one
// backend socket per session.
#pragma once

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "relay/proto.h"

namespace velmor::relay {

class Server {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;
  using Duration = Clock::duration;
  using Endpoint = asio::ip::udp::endpoint;

  static constexpr Duration kDefaultIdleTTL = std::chrono::seconds(120);
  static constexpr Duration kDefaultPathTTL = std::chrono::seconds(20);
  static constexpr std::size_t kDefaultMaxSession = 5000;
  static constexpr Duration kSweepEvery = std::chrono::seconds(10);
  static constexpr std::size_t kMaxPaths = 4;

  // Public settings; zero takes the default when Serve starts.
  Bytes Key;
  Endpoint Backend;
  Duration IdleTTL{};
  Duration PathTTL{};
  std::size_t MaxSession = 0;
  // The clock behind every time the server records; tests step it.
  std::function<TimePoint()> now = [] { return Clock::now(); };

  // threads: how many threads serve sessions. Sessions are divided among them by session id, and
  // all of a session's work (its datagrams from every path, its pump, its sweep) is done on the
  // thread that owns it.
  explicit Server(unsigned threads = 1);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  unsigned threads() const { return static_cast<unsigned>(shards_.size()); }
  // The context of the given thread; a public socket given to Serve for that thread belongs to it.
  asio::io_context& context(unsigned thread = 0) { return shards_.at(thread)->ctx; }
  // The thread that owns a session.
  unsigned ownerOf(const SessionID& id) const;

  // Runs until Close (no error) or until a public socket fails (its error). Each socket must be
  // open and bound; socket i is read by thread i and belongs to context(i); there are at most
  // threads() of them. The caller sets their buffer sizes. Threads beyond the first run on threads
  // of their own; the first runs on the calling one.
  std::error_code Serve(std::vector<asio::ip::udp::socket> sockets);
  std::error_code Serve(asio::ip::udp::socket socket);
  // Stops the server; from any thread, any number of times.
  void Close();

  // One sweep of the reaper at the given time: removes sessions silent for longer than IdleTTL.
  void sweep(TimePoint at);

  struct SessionInfo {
    std::vector<std::pair<Endpoint, TimePoint>> paths;
    TimePoint lastSeen;
    std::uint32_t sendSeq;
  };
  std::size_t sessionCount() const;
  std::optional<SessionInfo> session(const SessionID& id) const;

 private:
  struct Path {
    Endpoint addr;
    TimePoint seen;
    unsigned via;  // the public socket it was last heard on, which answers it
  };
  struct Session {
    SessionID id;
    asio::ip::udp::socket backend;
    std::vector<Path> paths;
    Window win;
    std::uint32_t sendSeq = 0;
    TimePoint lastSeen;
    explicit Session(asio::io_context& ctx) : backend(ctx) {}
  };
  // One thread's part of the server: its sessions, its lock, its public socket, its reaper.
  struct Shard {
    unsigned index = 0;
    asio::io_context ctx{1};  // run by one thread only
    asio::ip::udp::socket conn{ctx};
    asio::steady_timer ticker{ctx};
    mutable std::mutex mu;
    std::map<SessionID, std::shared_ptr<Session>> sessions;
  };

  asio::awaitable<void> receiveLoop_(Shard& sh);
  void handle(Shard& here, std::span<const std::uint8_t> datagram, const Endpoint& from);
  void accept_(Shard& sh, const Opened& pkt, const Endpoint& from, unsigned via);
  asio::awaitable<void> pump(Shard& sh, std::shared_ptr<Session> s);
  asio::awaitable<void> reaper(Shard& sh);
  void sweep_(Shard& sh, TimePoint at);
  void closeSockets_(Shard& sh, std::vector<std::shared_ptr<Session>> toClose, bool alsoPublic);
  void fail_(const std::error_code& ec);

  std::vector<std::unique_ptr<Shard>> shards_;
  std::vector<asio::ip::udp::socket::native_handle_type> publicFds_;  // by socket index; fixed while Serve runs
  std::unique_ptr<Hmac> hmac_;
  std::atomic<std::size_t> live_{0};  // sessions in all tables, against MaxSession
  std::atomic<bool> closed{false};
  std::mutex resultMu_;
  std::error_code result_;
};

}  // namespace velmor::relay
