// A shard's loop on Linux, without Asio's reactor: one level-triggered wait holds the shard's
// public socket, every backend socket of its sessions and a wake for what other threads post. A
// socket with data is read once per wake, with one batched read, and never has its wait armed
// again; the answers of a wake leave together at its end; the sweep is the wait's time-out, so
// an idle thread sleeps.
#include <chrono>

#include "relay/platform.h"
#include "relay/server.h"

namespace velmor::relay {

namespace {
constexpr std::size_t kClientBatch = 32;
constexpr std::size_t kBackendBatch = 16;
}  // namespace

std::error_code Server::startLoop_(Shard& sh) {
  if (sh.wait.openError()) return sh.wait.openError();
  if (sh.conn.is_open()) return sh.wait.add(sh.conn.native_handle(), &sh.conn);
  return {};
}

void Server::run_(Shard& sh) {
  try {
    platform::RecvBatch fromClients(kClientBatch, kPacketBufferSize);
    platform::RecvBatch fromBackends(kBackendBatch, kPayloadBufferSize);
    TimePoint nextSweep = Clock::now() + kSweepEvery;
    // A shard whose loop could not be set up has only the closes to run.
    while (!sh.wait.openError() && !closed) {
      try {
        if (!turn_(sh, fromClients, fromBackends, nextSweep)) break;
      } catch (...) {
        failed_(std::current_exception());
      }
    }
  } catch (...) {
    failed_(std::current_exception());
  }
  // Close may not have posted this shard's closes yet; the sockets are closed here all the same.
  {
    std::lock_guard lock(sh.mu);
    for (auto& [id, s] : sh.sessions) closeBackend_(sh, *s);
  }
  for (;;) {
    try {
      sh.ctx.restart();
      sh.ctx.poll();
      return;
    } catch (...) {
      failed_(std::current_exception());
    }
  }
}

bool Server::turn_(Shard& sh, platform::RecvBatch& fromClients, platform::RecvBatch& fromBackends,
                   TimePoint& nextSweep) {
  bool opening;
  {
    std::lock_guard lock(sh.mu);
    opening = !sh.opening.empty();
  }
  // Backends still to open: look at what is ready, then go on without waiting.
  int timeoutMs = 0;
  if (!opening) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(nextSweep - Clock::now());
    timeoutMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
  }
  std::error_code ec;
  const std::size_t n = sh.wait.wait(timeoutMs, ec);
  if (ec) {
    fail_(ec);
    return false;
  }
  sh.openBudget = kOpenPerWake;
  bool woken = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (sh.wait.wokenUp(i)) {
      woken = true;
    } else if (sh.wait.key(i) == &sh.conn) {
      ec = readPublic_(sh, fromClients);
      if (ec && !closed && !platform::isTransient(ec)) {
        fail_(ec);
        return false;
      }
    } else {
      readBackend_(sh, *static_cast<Session*>(sh.wait.key(i)), fromBackends);
    }
  }
  openBackends_(sh);
  flushAnswers_(sh);
  // What other threads posted runs last: the closes among it may end sessions that this wake's
  // events name.
  if (woken) {
    sh.ctx.restart();
    sh.ctx.poll();
  }
  if (closed) return false;
  if (Clock::now() >= nextSweep) {
    reap_(sh);
    nextSweep = Clock::now() + kSweepEvery;
  }
  return true;
}

void Server::readBackend_(Shard& sh, Session& s, platform::RecvBatch& batch) {
  std::error_code ec;
  const std::size_t n = batch.receive(s.backend.native_handle(), ec);
  // A backend that is briefly down answers with ICMP, which a connected socket reports; any other
  // failure ends the reading of this one.
  if (ec && !platform::isTransient(ec)) sh.wait.remove(s.backend.native_handle());
  if (closed) return;
  for (std::size_t i = 0; i < n; ++i) {
    const auto payload = batch.data(i);
    if (payload.size() > kMaxPayload) continue;
    // An answer that cannot be handled for want of memory is lost; the reading goes on.
    try {
      answer_(sh, s, payload);
    } catch (const std::bad_alloc&) {
    }
  }
}

void Server::cancelWaits_(Shard&) {}

void Server::wake_(Shard& sh) { sh.wait.wake(); }

std::error_code Server::watchBackend_(Shard& sh, const std::shared_ptr<Session>& s) {
  return sh.wait.add(s->backend.native_handle(), s.get());
}

void Server::closeBackend_(Shard& sh, Session& s) {
  // Removed by hand: a copy of the descriptor in a child process would keep it in the wait.
  if (s.backend.is_open()) sh.wait.remove(s.backend.native_handle());
  std::error_code ignored;
  s.backend.close(ignored);
}

}  // namespace velmor::relay
