// The relay server: one public socket, sessions keyed by session id, one backend socket per session.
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

  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The context the public socket must belong to; Serve runs it on the calling thread.
  asio::io_context& context() { return ctx_; }

  // Runs until Close (no error) or until the public socket fails (its error). socket must be open,
  // bound and created on context(); the caller sets its buffer sizes.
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
  struct Session {
    SessionID id;
    asio::ip::udp::socket backend;
    std::vector<std::pair<Endpoint, TimePoint>> paths;
    Window win;
    std::uint32_t sendSeq = 0;
    TimePoint lastSeen;
    explicit Session(asio::io_context& ctx) : backend(ctx) {}
  };

  asio::awaitable<void> receiveLoop_();
  void handle(std::span<const std::uint8_t> datagram, const Endpoint& from);
  asio::awaitable<void> pump(std::shared_ptr<Session> s);
  asio::awaitable<void> reaper();
  void closeSockets_(std::vector<std::shared_ptr<Session>> toClose, bool alsoPublic);

  asio::io_context ctx_;
  asio::ip::udp::socket conn;
  asio::steady_timer ticker_;
  std::unique_ptr<Hmac> hmac_;
  mutable std::mutex mu;
  std::map<SessionID, std::shared_ptr<Session>> sessions;
  std::atomic<bool> closed{false};
  std::error_code result_;
};

}  // namespace velmor::relay
