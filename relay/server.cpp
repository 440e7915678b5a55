#include "relay/server.h"

#include <algorithm>
#include <thread>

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
}  // namespace

Server::Server(unsigned threads) {
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) {
    shards_.push_back(std::make_unique<Shard>());
    shards_.back()->index = i;
  }
}

Server::~Server() {
  Close();
  // Finish the posted closes so that no task outlives the object.
  for (auto& sh : shards_) {
    sh->ctx.restart();
    sh->ctx.run();
  }
}

unsigned Server::ownerOf(const SessionID& id) const { return platform::steeringIndex(id.data(), threads()); }

std::error_code Server::Serve(asio::ip::udp::socket socket) {
  std::vector<asio::ip::udp::socket> one;
  one.push_back(std::move(socket));
  return Serve(std::move(one));
}

std::error_code Server::Serve(std::vector<asio::ip::udp::socket> sockets) {
  if (sockets.empty() || sockets.size() > shards_.size()) return std::make_error_code(std::errc::invalid_argument);
  if (IdleTTL == Duration::zero()) IdleTTL = kDefaultIdleTTL;
  if (PathTTL == Duration::zero()) PathTTL = kDefaultPathTTL;
  if (MaxSession == 0) MaxSession = kDefaultMaxSession;
  hmac_ = std::make_unique<Hmac>(Key);
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    auto& sh = *shards_[i];
    std::error_code ec;
    sockets[i].native_non_blocking(true, ec);
    publicFds_.push_back(sockets[i].native_handle());
    std::lock_guard lock(sh.mu);
    sh.conn = std::move(sockets[i]);
  }
  // A Close before this point has posted its cancellations already; starting no task here is
  // what makes Serve return at once then.
  if (!closed) {
    for (auto& sh : shards_) {
      asio::co_spawn(sh->ctx, reaper(*sh), asio::detached);
      if (sh->conn.is_open()) asio::co_spawn(sh->ctx, receiveLoop_(*sh), asio::detached);
    }
  }
  std::vector<std::thread> others;
  for (std::size_t i = 1; i < shards_.size(); ++i) others.emplace_back([&sh = *shards_[i]] { sh.ctx.run(); });
  shards_[0]->ctx.run();
  for (auto& t : others) t.join();
  // Only now, with every pump ended, may the sockets that the pumps answer from go.
  for (auto& sh : shards_) {
    std::error_code ignored;
    sh->conn.close(ignored);
  }
  std::lock_guard lock(resultMu_);
  return result_;
}

void Server::Close() {
  if (closed.exchange(true)) return;
  for (auto& sh : shards_) {
    std::lock_guard lock(sh->mu);
    std::vector<std::shared_ptr<Session>> all;
    all.reserve(sh->sessions.size());
    for (auto& [id, s] : sh->sessions) all.push_back(s);
    closeSockets_(*sh, std::move(all), true);
  }
}

void Server::fail_(const std::error_code& ec) {
  {
    std::lock_guard lock(resultMu_);
    if (!result_) result_ = ec;
  }
  Close();
}

// A shard's sockets are only ever touched on its own thread, so closing is posted there. The
// public socket is only cancelled: pumps of every thread answer from it until Serve ends.
void Server::closeSockets_(Shard& sh, std::vector<std::shared_ptr<Session>> toClose, bool alsoPublic) {
  asio::post(sh.ctx, [&sh, toClose = std::move(toClose), alsoPublic] {
    std::error_code ec;
    for (auto& s : toClose) s->backend.close(ec);
    if (alsoPublic) {
      sh.conn.cancel(ec);
      sh.ticker.cancel();
    }
  });
}

asio::awaitable<void> Server::receiveLoop_(Shard& sh) {
  platform::RecvBatch batch(kBatch, kPacketBufferSize);
  // Close raises the flag before it posts the cancellation to this thread, so a wait started
  // after the check is always cancelled.
  while (!closed) {
    auto [waitEc] = co_await sh.conn.async_wait(asio::socket_base::wait_read, kTuple);
    std::error_code ec = waitEc;
    // A few full batches at most, then back to the reactor so that the pumps get their turn.
    for (int round = 0; !ec && round < kRoundsPerWake; ++round) {
      const std::size_t n = batch.receive(sh.conn.native_handle(), ec);
      for (std::size_t i = 0; i < n; ++i) {
        if (batch.truncated(i)) continue;
        handle(sh, batch.data(i), batch.source(i));
      }
      if (n < kBatch) break;
    }
    if (!ec) continue;
    if (closed) co_return;
    if (platform::isTransient(ec)) continue;
    fail_(ec);
    co_return;
  }
}

void Server::handle(Shard& here, std::span<const std::uint8_t> datagram, const Endpoint& from) {
  const auto pkt = open(*hmac_, datagram);
  if (!pkt) return;
  Shard& owner = *shards_[ownerOf(pkt->sid)];
  if (&owner == &here) {
    accept_(here, *pkt, from, here.index);
    return;
  }
  // The system did not steer this one to its session's thread: hand it over, so that every
  // datagram of a session, over whichever path and socket, is judged on that one thread.
  asio::post(owner.ctx, [this, &owner, sid = pkt->sid, seq = pkt->seq,
                         payload = Bytes(pkt->payload.begin(), pkt->payload.end()), from, via = here.index] {
    accept_(owner, Opened{sid, seq, payload}, from, via);
  });
}

void Server::accept_(Shard& sh, const Opened& pkt, const Endpoint& from, unsigned via) {
  const TimePoint t = now();
  std::shared_ptr<Session> s;
  bool forward = false;
  {
    std::lock_guard lock(sh.mu);
    if (closed) return;
    auto it = sh.sessions.find(pkt.sid);
    if (it == sh.sessions.end()) {
      // The limit is the whole server's: a place is taken before the session is made.
      if (live_.fetch_add(1) >= MaxSession) {
        live_.fetch_sub(1);
        return;
      }
      auto fresh = std::make_shared<Session>(sh.ctx);
      std::error_code ec;
      fresh->backend.open(Backend.protocol(), ec);
      if (!ec) fresh->backend.connect(Backend, ec);
      if (ec) {
        live_.fetch_sub(1);
        return;
      }
      fresh->backend.native_non_blocking(true, ec);
      fresh->id = pkt.sid;
      it = sh.sessions.emplace(pkt.sid, fresh).first;
      asio::co_spawn(sh.ctx, pump(sh, fresh), asio::detached);
    }
    s = it->second;
    const auto verdict = s->win.check(pkt.seq);
    // A copy below the window may be a replay captured long ago: it proves nothing about the
    // sender's address being alive, so it neither adds nor refreshes a path or the session.
    if (verdict != Window::Verdict::tooOld) {
      s->lastSeen = t;
      auto path = std::find_if(s->paths.begin(), s->paths.end(), [&](auto& p) { return p.addr == from; });
      if (path == s->paths.end()) {
        if (s->paths.size() >= kMaxPaths) {
          auto oldest = s->paths.begin();
          for (auto p = s->paths.begin(); p != s->paths.end(); ++p)
            if (p->seen < oldest->seen) oldest = p;
          s->paths.erase(oldest);
        }
        s->paths.push_back({from, t, via});
      } else {
        path->seen = t;
        path->via = via;
      }
    }
    forward = verdict == Window::Verdict::fresh;
  }
  if (forward) platform::sendNow(s->backend.native_handle(), pkt.payload, nullptr);
}

asio::awaitable<void> Server::pump(Shard& sh, std::shared_ptr<Session> s) {
  std::vector<std::uint8_t> in(kPayloadBufferSize);
  Bytes out;
  out.reserve(kPacketBufferSize);
  std::vector<std::pair<unsigned, Endpoint>> live;
  live.reserve(kMaxPaths);
  std::vector<Endpoint> group;
  group.reserve(kMaxPaths);
  for (;;) {
    auto [ec, n] = co_await s->backend.async_receive(asio::buffer(in), kTuple);
    if (ec) {
      // A backend that is briefly down answers with ICMP, which a connected socket reports.
      if (platform::isTransient(ec) && s->backend.is_open() && !closed) continue;
      co_return;
    }
    if (n > kMaxPayload) continue;
    const TimePoint t = now();
    live.clear();
    {
      std::lock_guard lock(sh.mu);
      const std::uint32_t seq = ++s->sendSeq;
      out.clear();
      seal(*hmac_, seq, std::span<const std::uint8_t>(in.data(), n), s->id, out);
      for (auto& p : s->paths)
        if (t - p.seen <= PathTTL) live.emplace_back(p.via, p.addr);
    }
    if (closed) continue;
    // Each path is answered from the socket it is heard on; steered sessions have only one.
    std::sort(live.begin(), live.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < live.size();) {
      group.clear();
      const unsigned via = live[i].first;
      for (; i < live.size() && live[i].first == via; ++i) group.push_back(live[i].second);
      platform::sendToAll(publicFds_[via], out, group);
    }
  }
}

asio::awaitable<void> Server::reaper(Shard& sh) {
  while (!closed) {
    sh.ticker.expires_after(kSweepEvery);
    auto [ec] = co_await sh.ticker.async_wait(kTuple);
    if (!ec && !closed) sweep_(sh, now());
  }
}

void Server::sweep(TimePoint at) {
  for (auto& sh : shards_) sweep_(*sh, at);
}

void Server::sweep_(Shard& sh, TimePoint at) {
  std::vector<std::shared_ptr<Session>> idle;
  std::lock_guard lock(sh.mu);
  for (auto it = sh.sessions.begin(); it != sh.sessions.end();) {
    if (at - it->second->lastSeen > IdleTTL) {
      idle.push_back(it->second);
      it = sh.sessions.erase(it);
    } else {
      ++it;
    }
  }
  live_.fetch_sub(idle.size());
  if (!idle.empty()) closeSockets_(sh, std::move(idle), false);
}

std::size_t Server::sessionCount() const {
  std::size_t n = 0;
  for (auto& sh : shards_) {
    std::lock_guard lock(sh->mu);
    n += sh->sessions.size();
  }
  return n;
}

std::optional<Server::SessionInfo> Server::session(const SessionID& id) const {
  const Shard& sh = *shards_[ownerOf(id)];
  std::lock_guard lock(sh.mu);
  auto it = sh.sessions.find(id);
  if (it == sh.sessions.end()) return std::nullopt;
  SessionInfo info{{}, it->second->lastSeen, it->second->sendSeq};
  for (auto& p : it->second->paths) info.paths.emplace_back(p.addr, p.seen);
  return info;
}

}  // namespace velmor::relay
