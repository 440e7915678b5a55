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
#include <deque>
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
  // A copy of a number already seen, over an address that is no path yet, adds that path only if
  // the number was first accepted in this period of kCopySkew or the one before (so one to two
  // of them ago at most): far beyond the skew between real paths; a later copy is a replay.
  static constexpr Duration kCopySkew = std::chrono::seconds(1);
  // How long, and for how many sessions, a reaped session's numbering is remembered, so that old
  // captures of it are not taken for a new session.
  static constexpr Duration kReapedKeep = std::chrono::minutes(5);
  static constexpr std::size_t kMaxReaped = 16384;
  // New sessions whose backend sockets are opened per wake of the receive loop; what exceeds it
  // waits for the next wake, so that a burst of new ids does not stall the live sessions.
  static constexpr std::size_t kOpenPerWake = 8;
  // Datagrams a new session keeps for its backend until its socket is open.
  static constexpr std::size_t kBacklog = 8;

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

  // One path of a session: the client's address and the local address its packets arrive at,
  // which is where the answers must come from.
  struct Path {
    Endpoint from;
    asio::ip::address local;
    TimePoint seen;
  };
  struct SessionInfo {
    std::vector<Path> paths;
    TimePoint lastSeen;
    std::uint32_t sendSeq;
  };
  std::size_t sessionCount() const;
  std::optional<SessionInfo> session(const SessionID& id) const;

 private:
  // Where the numbers accepted lately begin: every number after floor was first accepted in the
  // current period of kCopySkew or the one before it.
  struct Recent {
    std::int64_t period = 0;
    std::uint32_t floor = 0;
    std::uint32_t mark = 0;  // the window's top when the current period began
  };
  struct Session {
    SessionID id;
    asio::ip::udp::socket backend;
    bool ready = false;          // backend is open and its pump runs
    std::vector<Bytes> backlog;  // payloads for the backend from before it was ready
    std::vector<Path> paths;
    Window win;
    Recent recent;
    std::uint32_t sendSeq = 0;
    TimePoint lastSeen;
    explicit Session(asio::io_context& ctx) : backend(ctx) {}
  };
  // What is kept of a reaped session: its window's top and its numbering towards the client.
  struct Reaped {
    std::uint32_t top;
    std::uint32_t sendSeq;
    TimePoint at;
  };

  asio::awaitable<void> receiveLoop_();
  void handle(std::span<const std::uint8_t> datagram, const Endpoint& from, const asio::ip::address& local);
  // The session logic of one authenticated packet, under mu: window, paths and times. True when
  // its payload goes to the backend.
  bool admit_(Session& s, std::uint32_t seq, const Endpoint& from, const asio::ip::address& local, TimePoint t);
  // Files a session for an id not in the table, under mu; null when the packet must be dropped.
  std::shared_ptr<Session> create_(const SessionID& id, std::uint32_t seq, TimePoint t);
  // Opens the backend sockets of waiting new sessions, oldest first, while the wake's budget lasts.
  void openBackends_();
  void remember_(const Session& s, TimePoint at);
  void forgetOldestReaped_();
  asio::awaitable<void> pump(std::shared_ptr<Session> s);
  asio::awaitable<void> reaper();
  void closeSockets_(std::vector<std::shared_ptr<Session>> toClose, bool alsoPublic);

  asio::io_context ctx_;
  asio::ip::udp::socket conn;
  asio::steady_timer ticker_;
  std::unique_ptr<Hmac> hmac_;
  mutable std::mutex mu;
  std::map<SessionID, std::shared_ptr<Session>> sessions;
  std::deque<std::shared_ptr<Session>> opening_;  // filed, backend not yet open
  std::size_t openBudget_ = 0;                     // backends the receive loop may still open this wake
  std::map<SessionID, Reaped> reaped_;
  std::deque<std::pair<TimePoint, SessionID>> reapedOrder_;  // oldest first; stale entries skipped
  std::atomic<bool> closed{false};
  std::error_code result_;
};

}  // namespace velmor::relay
