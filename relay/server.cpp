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
}  // namespace

Server::Server() : conn_(ctx_), ticker_(ctx_) {}

Server::~Server() {
  Close();
  // Finish the posted closes so that no task outlives the object.
  ctx_.restart();
  ctx_.run();
}

std::error_code Server::Serve(asio::ip::udp::socket conn) {
  if (IdleTTL == Duration::zero()) IdleTTL = kDefaultIdleTTL;
  if (PathTTL == Duration::zero()) PathTTL = kDefaultPathTTL;
  if (MaxSession == 0) MaxSession = kDefaultMaxSession;
  hmac_ = std::make_unique<Hmac>(Key);
  {
    std::lock_guard lock(mu_);
    conn_ = std::move(conn);
    if (closed_) conn_.close();
  }
  std::error_code ec;
  conn_.native_non_blocking(true, ec);
  asio::co_spawn(ctx_, reaper(), asio::detached);
  asio::co_spawn(ctx_, receiveLoop(), asio::detached);
  ctx_.run();
  return result_;
}

void Server::Close() {
  std::lock_guard lock(mu_);
  if (closed_.exchange(true)) return;
  std::vector<std::shared_ptr<Session>> all;
  all.reserve(sessions_.size());
  for (auto& [id, s] : sessions_) all.push_back(s);
  closeSockets(std::move(all), true);
}

// Sockets are only ever touched on the context's thread, so closing is posted there.
void Server::closeSockets(std::vector<std::shared_ptr<Session>> sessions, bool alsoPublic) {
  asio::post(ctx_, [this, sessions = std::move(sessions), alsoPublic] {
    std::error_code ec;
    for (auto& s : sessions) s->backend.close(ec);
    if (alsoPublic) {
      conn_.close(ec);
      ticker_.cancel();
    }
  });
}

asio::awaitable<void> Server::receiveLoop() {
  platform::RecvBatch batch(kBatch, kPacketBufferSize);
  for (;;) {
    auto [waitEc] = co_await conn_.async_wait(asio::socket_base::wait_read, kTuple);
    std::error_code ec = waitEc;
    if (!ec) {
      for (;;) {
        const std::size_t n = batch.receive(conn_.native_handle(), ec);
        for (std::size_t i = 0; i < n; ++i) {
          if (batch.truncated(i)) continue;
          handle(batch.data(i), batch.source(i));
        }
        if (ec || n < kBatch) break;
      }
    }
    if (!ec) continue;
    if (closed_) co_return;
    if (platform::isTransient(ec)) continue;
    result_ = ec;
    Close();
    co_return;
  }
}

void Server::handle(std::span<const std::uint8_t> datagram, const Endpoint& from) {
  const auto pkt = open(*hmac_, datagram);
  if (!pkt) return;
  const TimePoint t = now();
  std::shared_ptr<Session> s;
  bool forward = false;
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    auto it = sessions_.find(pkt->sid);
    if (it == sessions_.end()) {
      if (sessions_.size() >= MaxSession) return;
      auto fresh = std::make_shared<Session>(ctx_);
      std::error_code ec;
      fresh->backend.open(Backend.protocol(), ec);
      if (!ec) fresh->backend.connect(Backend, ec);
      if (ec) return;
      fresh->backend.native_non_blocking(true, ec);
      fresh->id = pkt->sid;
      it = sessions_.emplace(pkt->sid, fresh).first;
      asio::co_spawn(ctx_, pump(fresh), asio::detached);
    }
    s = it->second;
    const auto verdict = s->win.check(pkt->seq);
    // A copy below the window may be a replay captured long ago: it proves nothing about the
    // sender's address being alive, so it neither adds nor refreshes a path or the session.
    if (verdict != Window::Verdict::tooOld) {
      s->lastSeen = t;
      auto path = std::find_if(s->paths.begin(), s->paths.end(), [&](auto& p) { return p.first == from; });
      if (path == s->paths.end()) {
        if (s->paths.size() >= kMaxPaths) {
          auto oldest = s->paths.begin();
          for (auto p = s->paths.begin(); p != s->paths.end(); ++p)
            if (p->second < oldest->second) oldest = p;
          s->paths.erase(oldest);
        }
        s->paths.emplace_back(from, t);
      } else {
        path->second = t;
      }
    }
    forward = verdict == Window::Verdict::fresh;
  }
  if (forward) platform::sendNow(s->backend.native_handle(), pkt->payload, nullptr);
}

asio::awaitable<void> Server::pump(std::shared_ptr<Session> s) {
  std::vector<std::uint8_t> in(kPayloadBufferSize);
  Bytes out;
  out.reserve(kPacketBufferSize);
  std::vector<Endpoint> live;
  live.reserve(kMaxPaths);
  for (;;) {
    auto [ec, n] = co_await s->backend.async_receive(asio::buffer(in), kTuple);
    if (ec) {
      // A backend that is briefly down answers with ICMP, which a connected socket reports.
      if (platform::isTransient(ec) && s->backend.is_open() && !closed_) continue;
      co_return;
    }
    if (n > kMaxPayload) continue;
    const TimePoint t = now();
    live.clear();
    {
      std::lock_guard lock(mu_);
      const std::uint32_t seq = ++s->sendSeq;
      out.clear();
      seal(*hmac_, seq, std::span<const std::uint8_t>(in.data(), n), s->id, out);
      for (auto& [addr, seen] : s->paths)
        if (t - seen <= PathTTL) live.push_back(addr);
    }
    if (!live.empty() && conn_.is_open()) platform::sendToAll(conn_.native_handle(), out, live);
  }
}

asio::awaitable<void> Server::reaper() {
  while (!closed_) {
    ticker_.expires_after(kSweepEvery);
    auto [ec] = co_await ticker_.async_wait(kTuple);
    if (!ec && !closed_) sweep(now());
  }
}

void Server::sweep(TimePoint at) {
  std::vector<std::shared_ptr<Session>> idle;
  {
    std::lock_guard lock(mu_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if (at - it->second->lastSeen > IdleTTL) {
        idle.push_back(it->second);
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
    if (!idle.empty()) closeSockets(std::move(idle), false);
  }
}

std::size_t Server::sessionCount() const {
  std::lock_guard lock(mu_);
  return sessions_.size();
}

std::optional<Server::SessionInfo> Server::session(const SessionID& id) const {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return std::nullopt;
  return SessionInfo{it->second->paths, it->second->lastSeen, it->second->sendSeq};
}

}  // namespace velmor::relay
