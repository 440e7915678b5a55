#include "relay/server.h"

#include <algorithm>
#include <thread>

#include "relay/platform.h"
#include "relay/same_address.h"

namespace velmor::relay {

namespace {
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

std::error_code Server::Serve(std::vector<asio::ip::udp::socket> sockets, const std::function<void()>& ready) {
  if (sockets.empty() || sockets.size() > shards_.size()) return std::make_error_code(std::errc::invalid_argument);
  if (IdleTTL == Duration::zero()) IdleTTL = kDefaultIdleTTL;
  if (PathTTL == Duration::zero()) PathTTL = kDefaultPathTTL;
  if (MaxSession == 0) MaxSession = kDefaultMaxSession;
  hmac_ = std::make_unique<Hmac>(Key);
  std::error_code failed;
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    auto& sh = *shards_[i];
    std::error_code ec;
    sockets[i].native_non_blocking(true, ec);
    // Answers must leave from the address each path's packets came to, which a socket bound to
    // the wildcard address only learns this way.
    if (sockets[i].is_open()) {
      platform::disableResetReports(sockets[i].native_handle());
      if (!failed) failed = platform::enableLocalAddress(sockets[i]);
    }
    publicFds_.push_back(sockets[i].native_handle());
    std::lock_guard lock(sh.mu);
    sh.conn = std::move(sockets[i]);
  }
  if (failed) Close();
  // A Close before this point has posted its cancellations already; starting no task here is
  // what makes Serve return at once then.
  if (!closed) {
    for (auto& sh : shards_) {
      if (const auto ec = startLoop_(*sh)) {
        failed = ec;
        Close();
        break;
      }
    }
  }
  std::vector<std::thread> others;
  try {
    for (std::size_t i = 1; i < shards_.size(); ++i) others.emplace_back([this, &sh = *shards_[i]] { run_(sh); });
  } catch (const std::system_error& e) {
    // The threads that did start wind down; the others' tasks end in the destructor.
    if (!failed) failed = e.code();
    Close();
  }
  if (!failed && ready) ready();
  run_(*shards_[0]);
  for (auto& t : others) t.join();
  // Only now, with every thread's loop ended, may the sockets that all of them answer from go.
  for (auto& sh : shards_) {
    std::error_code ignored;
    sh->conn.close(ignored);
  }
  if (failed) return failed;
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

void Server::failed_(std::exception_ptr e) {
  std::error_code ec = std::make_error_code(std::errc::state_not_recoverable);
  try {
    std::rethrow_exception(e);
  } catch (const std::system_error& x) {
    ec = x.code();
  } catch (const std::bad_alloc&) {
    ec = std::make_error_code(std::errc::not_enough_memory);
  } catch (...) {
  }
  fail_(ec);
}

void Server::fail_(const std::error_code& ec) {
  {
    std::lock_guard lock(resultMu_);
    if (!result_) result_ = ec;
  }
  Close();
}

// A shard's sockets are only ever touched on its own thread, so closing is posted there. The
// public socket is only cancelled: every thread answers from it until Serve ends.
void Server::closeSockets_(Shard& sh, std::vector<std::shared_ptr<Session>> toClose, bool alsoPublic) {
  post_(sh, [this, &sh, toClose = std::move(toClose), alsoPublic] {
    for (auto& s : toClose) closeBackend_(sh, *s);
    if (alsoPublic) cancelWaits_(sh);
  });
}

std::error_code Server::readPublic_(Shard& sh, platform::RecvBatch& batch) {
  std::error_code ec;
  // A few full batches at most, so that the backends get their turn.
  for (int round = 0; round < kRoundsPerWake; ++round) {
    const std::size_t n = batch.receive(sh.conn.native_handle(), ec);
    for (std::size_t i = 0; i < n; ++i) {
      if (batch.truncated(i)) continue;
      // A datagram that cannot be handled for want of memory is lost, as one that finds a
      // socket's buffer full is; the loop goes on.
      try {
        handle(sh, batch.data(i), batch.source(i), batch.local(i));
      } catch (const std::bad_alloc&) {
      }
    }
    if (ec || n < batch.slots()) break;
  }
  return ec;
}

void Server::handle(Shard& here, std::span<const std::uint8_t> datagram, const Endpoint& from,
                    const asio::ip::address& local) {
  const auto pkt = open(*hmac_, datagram);
  if (!pkt) return;
  Shard& owner = *shards_[ownerOf(pkt->sid)];
  if (&owner == &here) {
    accept_(here, *pkt, from, local, here.index);
    return;
  }
  // The system did not steer this one to its session's thread: hand it over, so that every
  // datagram of a session, over whichever path and socket, is judged on that one thread.
  if (!worthHandingOver_(owner, *pkt, from, local)) return;
  if (owner.inbox.push(*pkt, from, local, here.index) != Handover::Pushed::wake) return;
  try {
    post_(owner, [this, &owner] { takeHandover_(owner); });
  } catch (...) {
    owner.inbox.wakeLost();
    throw;
  }
}

void Server::takeHandover_(Shard& sh) {
  for (const auto& item : sh.inbox.take()) {
    // A new session's backend may open at once: a thread without a socket of its own has no
    // receive loop to open it later.
    sh.openBudget = std::max(sh.openBudget, std::size_t{1});
    try {
      accept_(sh, Opened{item.sid, item.seq, item.payload, item.tag}, item.from, item.local, item.via);
    } catch (const std::bad_alloc&) {
    }
  }
}

bool Server::worthHandingOver_(Shard& owner, const Opened& pkt, const Endpoint& from, const asio::ip::address& local) {
  const TimePoint t = now();
  std::lock_guard lock(owner.mu);
  const auto it = owner.sessions.find(pkt.sid);
  if (it == owner.sessions.end()) return true;
  const Session& s = *it->second;
  // What admit_ would make of it, judged on a copy of the window. The window only moves on and
  // the recent floor only rises, so what changes nothing now changes nothing when it arrives.
  Window peek = s.win;
  const auto verdict = peek.check(pkt.seq);
  if (verdict != Window::Verdict::seen) return verdict == Window::Verdict::fresh;
  const bool known = std::any_of(s.paths.begin(), s.paths.end(),
                                 [&](const Path& p) { return sameEndpoint(p.from, from) && sameAddress(p.local, local); });
  return known || static_cast<std::int32_t>(pkt.seq - recentFloor(s, t.time_since_epoch() / kCopySkew)) > 0;
}

std::uint32_t Server::recentFloor(const Session& s, std::int64_t period) {
  const Recent& r = s.recent;
  if (period == r.period) return r.floor;
  // With a whole period gone by unheard, nothing was accepted lately.
  return period == r.period + 1 ? r.mark : s.win.top;
}

void Server::accept_(Shard& sh, const Opened& pkt, const Endpoint& from, const asio::ip::address& local,
                     unsigned via) {
  const TimePoint t = now();
  std::shared_ptr<Session> s;
  bool forward = false;
  bool created = false;
  {
    std::lock_guard lock(sh.mu);
    if (closed) return;
    auto it = sh.sessions.find(pkt.sid);
    if (it != sh.sessions.end()) {
      s = it->second;
    } else {
      s = create_(sh, pkt.sid, pkt.seq, t);
      if (!s) return;
      created = true;
    }
    forward = admit_(*s, pkt.seq, from, local, via, t);
    if (forward && !s->ready) {
      if (s->backlog.size() < kBacklog) s->backlog.emplace_back(pkt.payload.begin(), pkt.payload.end());
      forward = false;
    }
  }
  // While the wake's budget lasts, a new session's backend opens at once and gets its datagram.
  if (created) openBackends_(sh);
  if (forward) platform::sendNow(s->backend.native_handle(), pkt.payload, nullptr);
}

std::shared_ptr<Server::Session> Server::create_(Shard& sh, const SessionID& id, std::uint32_t seq, TimePoint t) {
  auto s = std::make_shared<Session>(sh.ctx);
  s->id = id;
  if (auto r = sh.reaped.find(id); r != sh.reaped.end()) {
    // Everything up to the old top was forwarded once already, or is lost for good.
    if (static_cast<std::int32_t>(seq - r->second.top) <= 0) return nullptr;
    s->win.init = true;
    s->win.top = r->second.top;
    s->win.bits.fill(~std::uint64_t{0});
    s->sendSeq = r->second.sendSeq;  // so that the client's window need not start again
  }
  // The limit is the whole server's: a place is taken before the session is filed.
  if (live_.fetch_add(1) >= MaxSession) {
    live_.fetch_sub(1);
    return nullptr;
  }
  s->recent.period = t.time_since_epoch() / kCopySkew;
  s->recent.floor = s->recent.mark = seq - 1;
  // Filed in full or not at all, should memory run out.
  try {
    const auto filed = sh.sessions.emplace(id, s).first;
    try {
      sh.opening.push_back(s);
    } catch (...) {
      sh.sessions.erase(filed);
      throw;
    }
  } catch (...) {
    live_.fetch_sub(1);
    throw;
  }
  sh.reaped.erase(id);
  return s;
}

bool Server::admit_(Session& s, std::uint32_t seq, const Endpoint& from, const asio::ip::address& local,
                    unsigned via, TimePoint t) {
  auto& r = s.recent;
  if (const std::int64_t period = t.time_since_epoch() / kCopySkew; period != r.period) {
      r.floor = recentFloor(s, period);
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
                           [&](const Path& p) { return sameEndpoint(p.from, from) && sameAddress(p.local, local); });
  if (path != s.paths.end()) {
    path->seen = t;
    path->via = via;
    return fresh;
  }
  // A copy of an older number from a new address is a replay, not another path of the client's.
  if (!fresh && !recent) return false;
  if (s.paths.size() < kMaxPaths) {
    s.paths.push_back({from, local, t, via});
    return fresh;
  }
  // Only a new number may take the place of a live path; a copy may take that of a silent one.
  auto oldest = s.paths.end();
  for (auto p = s.paths.begin(); p != s.paths.end(); ++p) {
    if (!fresh && t - p->seen <= PathTTL) continue;
    if (oldest == s.paths.end() || p->seen < oldest->seen) oldest = p;
  }
  if (oldest != s.paths.end()) *oldest = {from, local, t, via};
  return fresh;
}

void Server::openBackends_(Shard& sh) {
  for (; sh.openBudget > 0; --sh.openBudget) {
    std::shared_ptr<Session> s;
    {
      std::lock_guard lock(sh.mu);
      if (sh.opening.empty() || closed) return;
      s = std::move(sh.opening.front());
      sh.opening.pop_front();
    }
    // The socket is the session's own until it is marked ready, so it is opened outside the lock.
    std::error_code ec;
    s->backend.open(Backend.protocol(), ec);
    if (!ec) s->backend.connect(Backend, ec);
    if (!ec) s->backend.non_blocking(true, ec);
    if (!ec) platform::disableResetReports(s->backend.native_handle());
    // The socket is watched before the session is ready; a session that is not filed after all
    // closes the socket, which ends that.
    if (!ec) ec = watchBackend_(sh, s);
    std::vector<Bytes> backlog;
    {
      std::lock_guard lock(sh.mu);
      const auto it = sh.sessions.find(s->id);
      const bool filed = it != sh.sessions.end() && it->second == s;
      if (ec || closed || !filed) {
        // The next packet of the id tries again, as a new session that remembers this one.
        if (filed && !closed) {
          remember_(sh, *s, now());
          drop_(sh, it);
        }
        closeBackend_(sh, *s);
        continue;
      }
      s->ready = true;
      backlog.swap(s->backlog);
    }
    for (const auto& payload : backlog) platform::sendNow(s->backend.native_handle(), payload, nullptr);
  }
}

void Server::drop_(Shard& sh, Table::iterator it) {
  sh.sessions.erase(it);
  live_.fetch_sub(1);
}

void Server::remember_(Shard& sh, const Session& s, TimePoint at) {
  if (!s.win.init) return;
  // Remembering is worth a try only: without memory for it, the session is forgotten.
  try {
    sh.reapedOrder.emplace_back(at, s.id);
    try {
      sh.reaped[s.id] = {s.win.top, s.sendSeq, at};
    } catch (...) {
      sh.reapedOrder.pop_back();
      throw;
    }
  } catch (const std::bad_alloc&) {
    return;
  }
  while (sh.reapedOrder.size() > kMaxReaped) forgetOldestReaped_(sh);
}

void Server::forgetOldestReaped_(Shard& sh) {
  const auto& [when, id] = sh.reapedOrder.front();
  // Only the newest entry of an id matches its record; older ones are left-overs.
  if (auto it = sh.reaped.find(id); it != sh.reaped.end() && it->second.at == when) sh.reaped.erase(it);
  sh.reapedOrder.pop_front();
}

void Server::answer_(Shard& sh, Session& s, std::span<const std::uint8_t> payload) {
  const TimePoint t = now();
  auto& batch = sh.answers;
  {
    std::lock_guard lock(sh.mu);
    seal(*hmac_, ++s.sendSeq, payload, s.id, batch.begin());
    for (const auto& p : s.paths)
      if (t - p.seen <= PathTTL) batch.add(p.via, {p.from, p.local});
    batch.end();
  }
  if (batch.full()) flushAnswers_(sh);
}

void Server::flushAnswers_(Shard& sh) {
  if (!sh.answers.empty()) sh.answers.flush(publicFds_);
}

void Server::reap_(Shard& sh) {
  // A sweep that cannot be made for want of memory is made at the next tick.
  try {
    for (auto& s : sweep_(sh, now())) closeBackend_(sh, *s);
  } catch (const std::bad_alloc&) {
  }
}

void Server::sweep(TimePoint at) {
  for (auto& sh : shards_)
    if (auto idle = sweep_(*sh, at); !idle.empty()) closeSockets_(*sh, std::move(idle), false);
}

std::vector<std::shared_ptr<Server::Session>> Server::sweep_(Shard& sh, TimePoint at) {
  std::vector<std::shared_ptr<Session>> idle;
  std::lock_guard lock(sh.mu);
  // Room for every session first, so that none leaves the table without being handed back.
  idle.reserve(sh.sessions.size());
  for (auto it = sh.sessions.begin(); it != sh.sessions.end();) {
    if (at - it->second->lastSeen > IdleTTL) {
      remember_(sh, *it->second, at);
      idle.push_back(it->second);
      drop_(sh, it++);
    } else {
      ++it;
    }
  }
  while (!sh.reapedOrder.empty() && at - sh.reapedOrder.front().first > kReapedKeep) forgetOldestReaped_(sh);
  return idle;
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
  return SessionInfo{it->second->paths, it->second->lastSeen, it->second->sendSeq};
}

}  // namespace velmor::relay
