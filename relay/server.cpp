#include "relay/server.h"

#include <algorithm>

#include <asio/experimental/as_tuple.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "relay/platform.h"

namespace velmor::relay {

namespace {
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
constexpr std::size_t kBatch = 32;
constexpr int kRoundsPerWake = 4;
constexpr std::size_t kPumpPerWake = 32;
}  // namespace

Server::Server() : conn(ctx_), ticker_(ctx_) {}

Server::~Server() {
  Close();
  // Finish the posted closes so that no task outlives the object.
  ctx_.restart();
  ctx_.run();
}

std::error_code Server::Serve(asio::ip::udp::socket socket) {
  if (IdleTTL == Duration::zero()) IdleTTL = kDefaultIdleTTL;
  if (PathTTL == Duration::zero()) PathTTL = kDefaultPathTTL;
  if (MaxSession == 0) MaxSession = kDefaultMaxSession;
  hmac_ = std::make_unique<Hmac>(Key);
  {
    std::lock_guard lock(mu);
    conn = std::move(socket);
    if (closed) conn.close();
  }
  std::error_code ec;
  conn.native_non_blocking(true, ec);
  // Answers must leave from the address each path's packets came to, which a socket bound to the
  // wildcard address only learns this way.
  if (conn.is_open()) {
    platform::disableResetReports(conn.native_handle());
    ec = platform::enableLocalAddress(conn);
    if (ec) {
      Close();
      ctx_.run();
      return ec;
    }
  }
  asio::co_spawn(ctx_, reaper(), asio::detached);
  asio::co_spawn(ctx_, receiveLoop_(), asio::detached);
  ctx_.run();
  return result_;
}

void Server::Close() {
  std::lock_guard lock(mu);
  if (closed.exchange(true)) return;
  std::vector<std::shared_ptr<Session>> all;
  all.reserve(sessions.size());
  for (auto& [id, s] : sessions) all.push_back(s);
  closeSockets_(std::move(all), true);
}

// Sockets are only ever touched on the context's thread, so closing is posted there.
void Server::closeSockets_(std::vector<std::shared_ptr<Session>> toClose, bool alsoPublic) {
  asio::post(ctx_, [this, toClose = std::move(toClose), alsoPublic] {
    std::error_code ec;
    for (auto& s : toClose) s->backend.close(ec);
    if (alsoPublic) {
      conn.close(ec);
      ticker_.cancel();
    }
  });
}

asio::awaitable<void> Server::receiveLoop_() {
  platform::RecvBatch batch(kBatch, kPacketBufferSize);
  for (;;) {
    std::error_code ec;
    bool opening;
    {
      std::lock_guard lock(mu);
      opening = !opening_.empty();
    }
    if (opening) {
      // Backends still to open: let the pumps run, then go on without waiting for a datagram.
      co_await asio::post(ctx_, asio::use_awaitable);
    } else {
      auto [waitEc] = co_await conn.async_wait(asio::socket_base::wait_read, kTuple);
      ec = waitEc;
    }
    openBudget_ = kOpenPerWake;
    // A few full batches at most, then back to the reactor so that the pumps get their turn.
    for (int round = 0; !ec && round < kRoundsPerWake; ++round) {
      const std::size_t n = batch.receive(conn.native_handle(), ec);
      for (std::size_t i = 0; i < n; ++i) {
        if (batch.truncated(i)) continue;
        handle(batch.data(i), batch.source(i), batch.local(i));
      }
      if (n < kBatch) break;
    }
    if (!ec) {
      openBackends_();
      continue;
    }
    if (closed) co_return;
    if (platform::isTransient(ec)) continue;
    result_ = ec;
    Close();
    co_return;
  }
}

void Server::handle(std::span<const std::uint8_t> datagram, const Endpoint& from, const asio::ip::address& local) {
  const auto pkt = open(*hmac_, datagram);
  if (!pkt) return;
  const TimePoint t = now();
  std::shared_ptr<Session> s;
  bool forward = false;
  bool created = false;
  {
    std::lock_guard lock(mu);
    if (closed) return;
    auto it = sessions.find(pkt->sid);
    if (it != sessions.end()) {
      s = it->second;
    } else {
      s = create_(pkt->sid, pkt->seq, t);
      if (!s) return;
      created = true;
    }
    forward = admit_(*s, pkt->seq, from, local, t);
    if (forward && !s->ready) {
      if (s->backlog.size() < kBacklog) s->backlog.emplace_back(pkt->payload.begin(), pkt->payload.end());
      forward = false;
    }
  }
  // While the wake's budget lasts, a new session's backend opens at once and gets its datagram.
  if (created) openBackends_();
  if (forward) platform::sendNow(s->backend.native_handle(), pkt->payload, nullptr);
}

std::shared_ptr<Server::Session> Server::create_(const SessionID& id, std::uint32_t seq, TimePoint t) {
  if (sessions.size() >= MaxSession) return nullptr;
  auto s = std::make_shared<Session>(ctx_);
  s->id = id;
  if (auto r = reaped_.find(id); r != reaped_.end()) {
    // Everything up to the old top was forwarded once already, or is lost for good.
    if (static_cast<std::int32_t>(seq - r->second.top) <= 0) return nullptr;
    s->win.init = true;
    s->win.top = r->second.top;
    s->win.bits.fill(~std::uint64_t{0});
    s->sendSeq = r->second.sendSeq;  // so that the client's window need not start again
    reaped_.erase(r);
  }
  s->recent.period = t.time_since_epoch() / kCopySkew;
  s->recent.floor = s->recent.mark = seq - 1;
  sessions.emplace(id, s);
  opening_.push_back(s);
  return s;
}

bool Server::admit_(Session& s, std::uint32_t seq, const Endpoint& from, const asio::ip::address& local,
                    TimePoint t) {
  auto& r = s.recent;
  if (const std::int64_t period = t.time_since_epoch() / kCopySkew; period != r.period) {
    // With a whole period gone by unheard, nothing was accepted lately.
    r.floor = period == r.period + 1 ? r.mark : s.win.top;
    r.mark = s.win.top;
    r.period = period;
  }
  const bool recent = static_cast<std::int32_t>(seq - r.floor) > 0;
  const auto verdict = s.win.check(seq);
  // A copy below the window may be a replay captured long ago: it proves nothing about the
  // sender's address being alive, so it neither adds nor refreshes a path or the session.
  if (verdict == Window::Verdict::tooOld) return false;
  const bool fresh = verdict == Window::Verdict::fresh;
  // A replay inside the window proves no more about the session: only a new number keeps it.
  if (fresh) s.lastSeen = t;
  auto path = std::find_if(s.paths.begin(), s.paths.end(),
                           [&](const Path& p) { return p.from == from && p.local == local; });
  if (path != s.paths.end()) {
    path->seen = t;
    return fresh;
  }
  // A copy of an older number from a new address is a replay, not another path of the client's.
  if (!fresh && !recent) return false;
  if (s.paths.size() < kMaxPaths) {
    s.paths.push_back({from, local, t});
    return fresh;
  }
  // Only a new number may take the place of a live path; a copy may take that of a silent one.
  auto oldest = s.paths.end();
  for (auto p = s.paths.begin(); p != s.paths.end(); ++p) {
    if (!fresh && t - p->seen <= PathTTL) continue;
    if (oldest == s.paths.end() || p->seen < oldest->seen) oldest = p;
  }
  if (oldest != s.paths.end()) *oldest = {from, local, t};
  return fresh;
}

void Server::openBackends_() {
  for (; openBudget_ > 0; --openBudget_) {
    std::shared_ptr<Session> s;
    {
      std::lock_guard lock(mu);
      if (opening_.empty() || closed) return;
      s = std::move(opening_.front());
      opening_.pop_front();
    }
    // The socket is the session's own until it is marked ready, so it is opened outside the lock.
    std::error_code ec;
    s->backend.open(Backend.protocol(), ec);
    if (!ec) s->backend.connect(Backend, ec);
    if (!ec) s->backend.non_blocking(true, ec);
    if (!ec) platform::disableResetReports(s->backend.native_handle());
    std::vector<Bytes> backlog;
    {
      std::lock_guard lock(mu);
      const auto it = sessions.find(s->id);
      const bool filed = it != sessions.end() && it->second == s;
      if (ec || closed || !filed) {
        // The next packet of the id tries again, as a new session that remembers this one.
        if (filed && !closed) {
          remember_(*s, now());
          sessions.erase(it);
        }
        std::error_code ignored;
        s->backend.close(ignored);
        continue;
      }
      s->ready = true;
      backlog.swap(s->backlog);
    }
    asio::co_spawn(ctx_, pump(s), asio::detached);
    for (const auto& payload : backlog) platform::sendNow(s->backend.native_handle(), payload, nullptr);
  }
}

void Server::remember_(const Session& s, TimePoint at) {
  if (!s.win.init) return;
  reaped_[s.id] = {s.win.top, s.sendSeq, at};
  reapedOrder_.emplace_back(at, s.id);
  while (reapedOrder_.size() > kMaxReaped) forgetOldestReaped_();
}

void Server::forgetOldestReaped_() {
  const auto& [when, id] = reapedOrder_.front();
  // Only the newest entry of an id matches its record; older ones are left-overs.
  if (auto it = reaped_.find(id); it != reaped_.end() && it->second.at == when) reaped_.erase(it);
  reapedOrder_.pop_front();
}

asio::awaitable<void> Server::pump(std::shared_ptr<Session> s) {
  std::vector<std::uint8_t> in(kPayloadBufferSize);
  Bytes out;
  out.reserve(kPacketBufferSize);
  std::vector<platform::Route> live;
  live.reserve(kMaxPaths);
  for (;;) {
    auto [waitEc] = co_await s->backend.async_wait(asio::socket_base::wait_read, kTuple);
    if (waitEc) co_return;  // closed
    // Up to a handful per wake: while the receive loop is busy (a burst of new sessions), a
    // datagram per turn would not keep up with a busy session.
    for (std::size_t k = 0; k < kPumpPerWake; ++k) {
      std::error_code ec;
      const std::size_t n = s->backend.receive(asio::buffer(in), 0, ec);
      if (ec == asio::error::would_block) break;
      if (ec) {
        // A backend that is briefly down answers with ICMP, which a connected socket reports.
        if (platform::isTransient(ec) && s->backend.is_open() && !closed) continue;
        co_return;
      }
      if (n > kMaxPayload) continue;
      const TimePoint t = now();
      live.clear();
      {
        std::lock_guard lock(mu);
        const std::uint32_t seq = ++s->sendSeq;
        out.clear();
        seal(*hmac_, seq, std::span<const std::uint8_t>(in.data(), n), s->id, out);
        for (const auto& p : s->paths)
          if (t - p.seen <= PathTTL) live.push_back({p.from, p.local});
      }
      if (!live.empty() && conn.is_open()) platform::sendToAll(conn.native_handle(), out, live);
    }
  }
}

asio::awaitable<void> Server::reaper() {
  while (!closed) {
    ticker_.expires_after(kSweepEvery);
    auto [ec] = co_await ticker_.async_wait(kTuple);
    if (!ec && !closed) sweep(now());
  }
}

void Server::sweep(TimePoint at) {
  std::vector<std::shared_ptr<Session>> idle;
  {
    std::lock_guard lock(mu);
    for (auto it = sessions.begin(); it != sessions.end();) {
      if (at - it->second->lastSeen > IdleTTL) {
        remember_(*it->second, at);
        idle.push_back(it->second);
        it = sessions.erase(it);
      } else {
        ++it;
      }
    }
    while (!reapedOrder_.empty() && at - reapedOrder_.front().first > kReapedKeep) forgetOldestReaped_();
    if (!idle.empty()) closeSockets_(std::move(idle), false);
  }
}

std::size_t Server::sessionCount() const {
  std::lock_guard lock(mu);
  return sessions.size();
}

std::optional<Server::SessionInfo> Server::session(const SessionID& id) const {
  std::lock_guard lock(mu);
  auto it = sessions.find(id);
  if (it == sessions.end()) return std::nullopt;
  return SessionInfo{it->second->paths, it->second->lastSeen, it->second->sendSeq};
}

}  // namespace velmor::relay
