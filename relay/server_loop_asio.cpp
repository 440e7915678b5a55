// A shard's loop on Asio's coroutines: a receive loop on the public socket, a pump per backend
// and a reaper, on the shard's context.
#include "relay/server.h"

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include "relay/platform.h"

namespace velmor::relay {

namespace {
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
constexpr std::size_t kBatch = 32;
}  // namespace

std::error_code Server::startLoop_(Shard& sh) {
  spawn_(sh, reaper(sh));
  if (sh.conn.is_open()) spawn_(sh, receiveLoop_(sh));
  return {};
}

void Server::run_(Shard& sh) {
  for (;;) {
    try {
      sh.ctx.run();
      return;
    } catch (...) {
      // The context may run on after a handler has thrown; it has the closes to finish.
      failed_(std::current_exception());
    }
  }
}

void Server::cancelWaits_(Shard& sh) {
  std::error_code ignored;
  sh.conn.cancel(ignored);
  sh.ticker.cancel();
}

void Server::wake_(Shard&) {}

std::error_code Server::watchBackend_(Shard& sh, const std::shared_ptr<Session>& s) {
  try {
    spawn_(sh, pump(sh, s));
  } catch (const std::bad_alloc&) {
    return std::make_error_code(std::errc::not_enough_memory);
  }
  return {};
}

void Server::closeBackend_(Shard&, Session& s) {
  std::error_code ignored;
  s.backend.close(ignored);
}

void Server::spawn_(Shard& sh, asio::awaitable<void> task) {
  asio::co_spawn(sh.ctx, std::move(task), [this](std::exception_ptr e) {
    if (e) failed_(e);
  });
}

asio::awaitable<void> Server::receiveLoop_(Shard& sh) {
  platform::RecvBatch batch(kBatch, kPacketBufferSize);
  // Close raises the flag before it posts the cancellation to this thread, so a wait started
  // after the check is always cancelled.
  while (!closed) {
    std::error_code ec;
    bool opening;
    {
      std::lock_guard lock(sh.mu);
      opening = !sh.opening.empty();
    }
    if (opening) {
      // Backends still to open: let the pumps run, then go on without waiting for a datagram.
      co_await asio::post(sh.ctx, asio::use_awaitable);
    } else {
      auto [waitEc] = co_await sh.conn.async_wait(asio::socket_base::wait_read, kTuple);
      ec = waitEc;
    }
    sh.openBudget = kOpenPerWake;
    if (!ec) ec = readPublic_(sh, batch);
    if (!ec) {
      openBackends_(sh);
      continue;
    }
    if (closed) co_return;
    if (platform::isTransient(ec)) continue;
    fail_(ec);
    co_return;
  }
}

asio::awaitable<void> Server::pump(Shard& sh, std::shared_ptr<Session> s) {
  std::vector<std::uint8_t> in(kPayloadBufferSize);
  for (;;) {
    // A receive is tried at once and waits for the event loop only when nothing is there: a busy
    // backend costs one read per datagram, and a waiting one no new arming of the loop's wait.
    auto [ec, n] = co_await s->backend.async_receive(asio::buffer(in), kTuple);
    if (ec) {
      // A backend that is briefly down answers with ICMP, which a connected socket reports.
      if (platform::isTransient(ec) && s->backend.is_open() && !closed) continue;
      co_return;  // closed
    }
    if (n > kMaxPayload || closed) continue;
    // An answer that cannot be handled for want of memory is lost; the pump goes on.
    try {
      answer_(sh, *s, std::span<const std::uint8_t>(in.data(), n));
    } catch (const std::bad_alloc&) {
    }
    queueFlush_(sh);
  }
}

void Server::queueFlush_(Shard& sh) {
  if (sh.answers.empty() || sh.flushQueued) return;
  // Behind the completions of this wake that are queued already, so that their answers go too.
  asio::post(sh.ctx, [this, &sh] {
    sh.flushQueued = false;
    flushAnswers_(sh);
  });
  sh.flushQueued = true;
}

asio::awaitable<void> Server::reaper(Shard& sh) {
  while (!closed) {
    sh.ticker.expires_after(kSweepEvery);
    auto [ec] = co_await sh.ticker.async_wait(kTuple);
    if (ec || closed) continue;
    reap_(sh);  // on the shard's own thread, so the sockets may be closed here
  }
}

}  // namespace velmor::relay
