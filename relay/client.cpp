#include "relay/client.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <charconv>
#include <utility>

#include "relay/platform.h"

namespace velmor::relay {

namespace {
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
constexpr std::size_t kBatch = 32;

PathStats::Micros micros(Client::Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}
}  // namespace

Endpoint normalise(const Endpoint& e) {
  const auto a = e.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped())
    return Endpoint(asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()), e.port());
  return e;
}

std::string formatAddress(const Endpoint& e) {
  const auto a = e.address();
  if (a.is_v6()) return "[" + a.to_string() + "]:" + std::to_string(e.port());
  return a.to_string() + ":" + std::to_string(e.port());
}

std::optional<Endpoint> resolveUdp(std::string_view raw, std::string& error) {
  const std::string text(trimSpace(raw));
  std::string host;
  std::string port;
  bool bracketed = false;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos) {
      error = "address " + text + ": missing ']' in address";
      return std::nullopt;
    }
    host = text.substr(1, close - 1);
    if (close + 1 >= text.size() || text[close + 1] != ':') {
      error = "address " + text + ": missing port in address";
      return std::nullopt;
    }
    port = text.substr(close + 2);
    bracketed = true;
  } else {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) {
      error = "address " + text + ": missing port in address";
      return std::nullopt;
    }
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.find(':') != std::string::npos) {
      error = "address " + text + ": too many colons in address";
      return std::nullopt;
    }
  }
  unsigned portNumber = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), portNumber);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || portNumber > 65535) {
    error = "address " + text + ": invalid port";
    return std::nullopt;
  }
  const auto p = static_cast<std::uint16_t>(portNumber);
  if (host.empty()) return Endpoint(asio::ip::address_v4::any(), p);
  std::error_code aec;
  const auto literal = asio::ip::make_address(host, aec);
  if (!aec) return Endpoint(literal, p);
  if (bracketed) {
    error = "address " + text + ": invalid IPv6 address";
    return std::nullopt;
  }
  asio::io_context ctx;
  asio::ip::udp::resolver resolver(ctx);
  const auto results = resolver.resolve(host, port, asio::ip::resolver_base::numeric_service, aec);
  if (aec || results.empty()) {
    error = "lookup " + host + ": " + (aec ? aec.message() : std::string("no such host"));
    return std::nullopt;
  }
  for (const auto& r : results)
    if (r.endpoint().address().is_v4()) return r.endpoint();
  return results.begin()->endpoint();
}

Client::Client() : local(ctx_), remote(ctx_), tallyTimer_(ctx_) {}

Client::~Client() { Close(); }

Endpoint Client::remoteAddress() const {
  std::error_code ec;
  return remote.local_endpoint(ec);
}

std::optional<Endpoint> Client::Start(std::string_view localAddress, std::string& error) {
  const auto where = resolveUdp(localAddress, error);
  if (!where) return std::nullopt;
  std::error_code ec;
  local.open(where->protocol(), ec);
  if (!ec) local.bind(*where, ec);
  if (ec) {
    std::error_code ignored;
    local.close(ignored);
    error = "listen udp " + formatAddress(*where) + ": " + ec.message();
    return std::nullopt;
  }
  ec = platform::bindDualStack(remote, 0);
  if (ec) {
    std::error_code ignored;
    local.close(ignored);
    error = "listen udp: " + ec.message();
    return std::nullopt;
  }
  if (!randomBytes(stream_.sid)) {
    local.close(ec);
    remote.close(ec);
    error = "random source failed";
    return std::nullopt;
  }
  local.native_non_blocking(true, ec);
  remote.native_non_blocking(true, ec);
  constexpr int kBuffer = 4 * 1024 * 1024;
  for (auto* sock : {&local, &remote}) {
    platform::disableResetReports(sock->native_handle());
    sock->set_option(asio::socket_base::receive_buffer_size(kBuffer), ec);
    sock->set_option(asio::socket_base::send_buffer_size(kBuffer), ec);
  }

  for (auto& p : Paths)
    if (p) p = normalise(*p);
  const bool v6 = remote.local_endpoint(ec).address().is_v6();
  for (const auto& p : Paths) {
    if (!p) continue;
    const auto a = p->address();
    if (v6 && a.is_v4()) {
      sendTo_.push_back({Endpoint(asio::ip::make_address_v6(asio::ip::v4_mapped, a.to_v4()), p->port()), {}});
    } else if (!v6 && a.is_v6()) {
      continue;  // an IPv6 path cannot be reached from an IPv4-only host
    } else {
      sendTo_.push_back({*p, {}});
    }
  }
  hmac_ = std::make_unique<Hmac>(Key);
  stats_ = std::make_unique<PathStats>(Paths.size());
  const auto bound = local.local_endpoint(ec);
  asio::co_spawn(ctx_, up(), asio::detached);
  asio::co_spawn(ctx_, down(), asio::detached);
  asio::co_spawn(ctx_, tally(), asio::detached);
  thread_ = std::thread([this] { ctx_.run(); });
  return bound;
}

PathStats::Report Client::stats() {
  const auto t = micros(now());
  std::lock_guard lock(mu);
  if (!stats_) return {};
  tallyTaken_(t);
  return stats_->report(t);
}

void Client::tallyTaken_(PathStats::Micros at) {
  stats_->taken(std::exchange(untallied_, 0), at);
}

SessionID Client::sessionId() {
  std::lock_guard lock(mu);
  return stream_.sid;
}

void Client::Close() {
  // Only a started client has a thread, and only its thread touches the sockets.
  if (done.exchange(true) || !thread_.joinable()) return;
  asio::post(ctx_, [this] {
    std::error_code ec;
    local.close(ec);
    remote.close(ec);
    tallyTimer_.cancel();
  });
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void Client::renew_(PathStats::Micros at) {
  SessionID fresh;
  // Without a random source the stream keeps asking, and the next datagram tries again.
  if (!randomBytes(fresh)) return;
  std::lock_guard lock(mu);
  stream_.renew(fresh);
  stats_->settleAll(at);
}

asio::awaitable<void> Client::up() {
  std::vector<std::uint8_t> in(kPayloadBufferSize);
  Bytes out;
  out.reserve(kPacketBufferSize);
  Endpoint from;
  for (;;) {
    auto [ec, n] = co_await local.async_receive_from(asio::buffer(in), from, kTuple);
    if (ec) {
      if (ec == asio::error::message_size) continue;
      co_return;
    }
    if (n > kMaxPayload) continue;
    std::uint32_t seq;
    SessionID sid;
    {
      std::lock_guard lock(mu);
      app = from;
      seq = ++sendSeq;
      ++untallied_;
      sid = stream_.sid;
    }
    out.clear();
    seal(*hmac_, seq, std::span<const std::uint8_t>(in.data(), n), sid, out);
    platform::sendToAll(remote.native_handle(), out, sendTo_);
  }
}

asio::awaitable<void> Client::tally() {
  for (;;) {
    tallyTimer_.expires_after(std::chrono::seconds(1));
    auto [ec] = co_await tallyTimer_.async_wait(kTuple);
    if (ec || done) co_return;
    const auto at = micros(now());
    std::lock_guard lock(mu);
    tallyTaken_(at);
  }
}

asio::awaitable<void> Client::down() {
  // Start has normalised Paths. An address given twice is counted as its first path.
  std::vector<std::pair<Endpoint, std::size_t>> known;
  for (std::size_t i = 0; i < Paths.size(); ++i)
    if (Paths[i]) known.emplace_back(*Paths[i], i);
  platform::RecvBatch batch(kBatch, kPacketBufferSize);
  for (;;) {
    auto [waitEc] = co_await remote.async_wait(asio::socket_base::wait_read, kTuple);
    if (waitEc) co_return;
    for (;;) {
      std::error_code ec;
      const std::size_t n = batch.receive(remote.native_handle(), ec);
      // One reading of the clock serves the whole batch: its datagrams arrived together.
      const auto at = n > 0 ? micros(now()) : 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (batch.truncated(i)) continue;
        const Endpoint src = normalise(batch.source(i));
        const auto path = std::find_if(known.begin(), known.end(), [&](const auto& k) { return k.first == src; });
        if (path == known.end()) continue;
        const auto pkt = open(*hmac_, batch.data(i));
        if (!pkt) continue;
        ServerStream::Verdict verdict;
        std::optional<Endpoint> to;
        {
          std::lock_guard lock(mu);
          verdict = stream_.check(pkt->sid, pkt->seq, pkt->tag);
          if (verdict == ServerStream::Verdict::deliver || verdict == ServerStream::Verdict::copy)
            stats_->copy(path->second, pkt->seq, verdict == ServerStream::Verdict::deliver, at);
          to = app;
        }
        if (verdict == ServerStream::Verdict::renew) {
          renew_(at);
        } else if (verdict == ServerStream::Verdict::deliver && to) {
          platform::sendNow(local.native_handle(), pkt->payload, &*to);
        }
      }
      if (ec && !platform::isTransient(ec)) co_return;
      if (ec || n < kBatch) break;
    }
  }
}

}  // namespace velmor::relay
