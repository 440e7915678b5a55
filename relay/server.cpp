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
  if (conn.is_open()) platform::disableResetReports(conn.native_handle());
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
    auto [waitEc] = co_await conn.async_wait(asio::socket_base::wait_read, kTuple);
    std::error_code ec = waitEc;
    // A few full batches at most, then back to the reactor so that the pumps get their turn.
    for (int round = 0; !ec && round < kRoundsPerWake; ++round) {
      const std::size_t n = batch.receive(conn.native_handle(), ec);
      for (std::size_t i = 0; i < n; ++i) {
        if (batch.truncated(i)) continue;
        handle(batch.data(i), batch.source(i));
      }
      if (n < kBatch) break;
    }
    if (!ec) continue;
    if (closed) co_return;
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
    std::lock_guard lock(mu);
    if (closed) return;
    auto it = sessions.find(pkt->sid);
    if (it == sessions.end()) {
      if (sessions.size() >= MaxSession) return;
      auto fresh = std::make_shared<Session>(ctx_);
      std::error_code ec;
      fresh->backend.open(Backend.protocol(), ec);
      if (!ec) fresh->backend.connect(Backend, ec);
      if (ec) return;
      fresh->backend.native_non_blocking(true, ec);
      platform::disableResetReports(fresh->backend.native_handle());
      fresh->id = pkt->sid;
      it = sessions.emplace(pkt->sid, fresh).first;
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
      for (auto& [addr, seen] : s->paths)
        if (t - seen <= PathTTL) live.push_back(addr);
    }
    if (!live.empty() && conn.is_open()) platform::sendToAll(conn.native_handle(), out, live);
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
        idle.push_back(it->second);
        it = sessions.erase(it);
      } else {
        ++it;
      }
    }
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
