// The relay server: public sockets, sessions keyed by session id and divided among threads, one
// backend socket per session.
#pragma once

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#ifdef _WIN32
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#endif

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "relay/answer_batch.h"
#include "relay/handover.h"
#include "relay/proto.h"
#ifndef _WIN32
#include "relay/ready_wait.h"
#endif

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
  // New sessions whose backend sockets are opened per wake of a receive loop; what exceeds it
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

  // threads: how many threads serve sessions. Sessions are divided among them by session id, and
  // all of a session's work (its datagrams from every path, its backend's answers, its sweep) is done on the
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

  // Runs until Close (no error) or until the server cannot go on (the reason): a public socket
  // fails, a thread cannot be started, or a task fails in a way it cannot carry on from. Each
  // socket must be open and bound; socket i is read by thread i and belongs to context(i); there
  // are at most threads() of them. The caller sets their buffer sizes. Threads beyond the first
  // run on threads of their own; the first runs on the calling one. ready is called once every
  // thread runs.
  std::error_code Serve(std::vector<asio::ip::udp::socket> sockets, const std::function<void()>& ready = {});
  std::error_code Serve(asio::ip::udp::socket socket);
  // Stops the server; from any thread, any number of times.
  void Close();

  // One sweep of the reaper at the given time: removes sessions silent for longer than IdleTTL.
  void sweep(TimePoint at);

  // One path of a session: the client's address and the local address its packets arrive at,
  // which is where the answers must come from, and the public socket they arrive on, which sends
  // them.
  struct Path {
    Endpoint from;
    asio::ip::address local;
    TimePoint seen;
    unsigned via = 0;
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
    bool ready = false;          // backend is open and read
    std::vector<Bytes> backlog;  // payloads for the backend from before it was ready
    std::vector<Path> paths;
    Window win;
    Recent recent;
    std::uint32_t sendSeq = 0;
    TimePoint lastSeen;
    // The paths have their room from the start, so that taking a packet allocates nothing.
    explicit Session(asio::io_context& ctx) : backend(ctx) { paths.reserve(kMaxPaths); }
  };
  // What is kept of a reaped session: its window's top and its numbering towards the client.
  struct Reaped {
    std::uint32_t top;
    std::uint32_t sendSeq;
    TimePoint at;
  };

  // Session ids in std::array's order, compared as one big-endian number each: the array's own
  // comparison calls memcmp at every node of a lookup.
  struct IdOrder {
    static std::uint64_t number(const SessionID& id) {
      static_assert(sizeof(SessionID) == sizeof(std::uint64_t));
      std::uint64_t v = 0;
      for (const std::uint8_t b : id) v = v << 8 | b;
      return v;
    }
    bool operator()(const SessionID& a, const SessionID& b) const { return number(a) < number(b); }
  };
  // The table is looked up on every datagram: hashed, a lookup is one or two probes where a tree
  // of a few hundred sessions walks nine nodes or more, each a likely cache miss. Ids are random
  // (only a holder of the key files one), so the number itself spreads them.
  struct IdHash {
    std::size_t operator()(const SessionID& id) const { return static_cast<std::size_t>(IdOrder::number(id)); }
  };
  using Table = std::unordered_map<SessionID, std::shared_ptr<Session>, IdHash>;

  // One thread's part of the server: its sessions, its lock, its public socket, its reaper.
  struct Shard {
    unsigned index = 0;
    asio::io_context ctx{1};  // run by one thread only
    asio::ip::udp::socket conn{ctx};
#ifdef _WIN32
    asio::steady_timer ticker{ctx};
    bool flushQueued = false;  // a flush of answers is queued on the context
#else
    ReadyWait wait;  // the public socket, the backends and the wake; posting to ctx wakes it
#endif
    mutable std::mutex mu;
    Table sessions;
    std::deque<std::shared_ptr<Session>> opening;  // filed, backend not yet open
    std::size_t openBudget = 0;                     // backends the receive loop may still open this wake
    std::map<SessionID, Reaped, IdOrder> reaped;
    std::deque<std::pair<TimePoint, SessionID>> reapedOrder;  // oldest first; stale entries skipped
    Handover inbox;  // datagrams of this thread's sessions that reached other threads' sockets
    AnswerBatch answers;  // the backends' answers of this wake, not yet sent
  };

  // The event loop of a shard, one per system: server_loop_epoll.cpp on Linux, where the server
  // waits for its sockets itself, and server_loop_asio.cpp (Asio's coroutines) elsewhere.
  // Sets up what the shard's loop waits for, before any thread runs.
  std::error_code startLoop_(Shard& sh);
  // Runs the shard's loop to its end, on the shard's thread; a step that fails ends the server
  // with the reason.
  void run_(Shard& sh);
  // Makes the shard's loop notice Close; on the shard's thread.
  void cancelWaits_(Shard& sh);
  // Starts reading a session's open backend socket, and closes it; on the shard's thread.
  std::error_code watchBackend_(Shard& sh, const std::shared_ptr<Session>& s);
  void closeBackend_(Shard& sh, Session& s);
  // Runs f on the shard's thread, from any thread.
  template <class F>
  void post_(Shard& sh, F&& f) {
    asio::post(sh.ctx, std::forward<F>(f));
    wake_(sh);
  }
  void wake_(Shard& sh);
#ifdef _WIN32
  // Runs a task on the shard's thread; one that fails ends the server with the reason.
  void spawn_(Shard& sh, asio::awaitable<void> task);
  asio::awaitable<void> receiveLoop_(Shard& sh);
  asio::awaitable<void> pump(Shard& sh, std::shared_ptr<Session> s);
  asio::awaitable<void> reaper(Shard& sh);
  // Flushes the answers behind the completions of this wake that are queued already.
  void queueFlush_(Shard& sh);
#else
  // One wait of the shard's loop and everything it found; false once the loop is to end.
  bool turn_(Shard& sh, platform::RecvBatch& fromClients, platform::RecvBatch& fromBackends, TimePoint& nextSweep);
  void readBackend_(Shard& sh, Session& s, platform::RecvBatch& batch);
#endif
  void failed_(std::exception_ptr e);
  // Reads the datagrams waiting on the shard's public socket, a few batches at most, and handles
  // them; a failed read's reason.
  std::error_code readPublic_(Shard& sh, platform::RecvBatch& batch);
  void handle(Shard& here, std::span<const std::uint8_t> datagram, const Endpoint& from,
              const asio::ip::address& local);
  // Steps from the session's lookup on, on the session's own thread.
  void accept_(Shard& sh, const Opened& pkt, const Endpoint& from, const asio::ip::address& local, unsigned via);
  // Takes what other threads handed over, on the owner's thread.
  void takeHandover_(Shard& sh);
  // False when a datagram for another thread's session would change nothing there, so that it
  // need not be copied over: a replay from no path of the session, below its window or long seen.
  bool worthHandingOver_(Shard& owner, const Opened& pkt, const Endpoint& from, const asio::ip::address& local);
  // Where the numbers accepted lately begin, in the given period (see Recent), recording nothing.
  static std::uint32_t recentFloor(const Session& s, std::int64_t period);
  // The session logic of one authenticated packet, under mu: window, paths and times. True when
  // its payload goes to the backend.
  bool admit_(Session& s, std::uint32_t seq, const Endpoint& from, const asio::ip::address& local, unsigned via,
              TimePoint t);
  // Files a session for an id not in the table, under mu; null when the packet must be dropped.
  std::shared_ptr<Session> create_(Shard& sh, const SessionID& id, std::uint32_t seq, TimePoint t);
  // Opens the backend sockets of waiting new sessions, oldest first, while the wake's budget lasts.
  void openBackends_(Shard& sh);
  // Takes a session out of the table, under mu.
  void drop_(Shard& sh, Table::iterator it);
  void remember_(Shard& sh, const Session& s, TimePoint at);
  void forgetOldestReaped_(Shard& sh);
  // Seals one backend datagram and adds its copies for the session's live paths to the wake's
  // answers; a full batch is sent at once.
  void answer_(Shard& sh, Session& s, std::span<const std::uint8_t> payload);
  void flushAnswers_(Shard& sh);
  // Takes the sessions silent for longer than IdleTTL out of the table; the caller closes them.
  std::vector<std::shared_ptr<Session>> sweep_(Shard& sh, TimePoint at);
  // The sweep of the shard's own loop, which closes the idle sessions' sockets itself.
  void reap_(Shard& sh);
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
