// The relay client: seals each local datagram once and sends it over every path; keeps the first
// copy of each server datagram.
#pragma once

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "relay/path_stats.h"
#include "relay/platform.h"
#include "relay/proto.h"

namespace velmor::relay {

using Endpoint = asio::ip::udp::endpoint;

// ::ffff:a.b.c.d becomes a.b.c.d; anything else is returned as it is.
Endpoint normalise(const Endpoint& e);
// IP:port, IPv6 in brackets.
std::string formatAddress(const Endpoint& e);
// Resolves "host:port" (or "[v6]:port", ":port") once, preferring IPv4 unless the host is a
// bracketed IPv6 literal. An empty host gives the IPv4 wildcard. Error text in error.
std::optional<Endpoint> resolveUdp(std::string_view text, std::string& error);

class Client {
 public:
  // A path without a usable address (an empty item on the command line) is an empty optional:
  // it gets no copies and nothing from it is accepted.
  using Path = std::optional<Endpoint>;
  // The most paths a client takes (the app gives three at most); each costs a copy of every
  // datagram, so the command line refuses more.
  static constexpr std::size_t kMaxPaths = PathStats::kMaxPaths;
  using Clock = std::chrono::steady_clock;

  Bytes Key;
  std::vector<Path> Paths;
  // The clock behind the path figures; tests may set it before Start.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };

  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Opens the sockets, draws the session id, starts up and down on a thread of the client's own,
  // and gives the address the local socket is bound to.
  std::optional<Endpoint> Start(std::string_view localAddress, std::string& error);
  void Close();

  // The session the client speaks for now: drawn in Start, drawn again when the server has
  // started a new numbering of it.
  SessionID sessionId();
  // The address the path copies leave from.
  Endpoint remoteAddress() const;
  // The figures of each of Paths for the server's answers, and the datagrams taken from the
  // application, as of now; none before Start.
  PathStats::Report stats();

 private:
  asio::awaitable<void> up();
  asio::awaitable<void> down();
  // Hands the datagrams taken to the figures once a second, so that each counts in its second
  // whether or not anyone asks for the figures meanwhile.
  asio::awaitable<void> tally();
  // With mu held.
  void tallyTaken_(PathStats::Micros at);
  // The server numbers this client's session afresh: speak for a new one.
  void renew_(PathStats::Micros at);

  asio::io_context ctx_;
  asio::ip::udp::socket local;
  asio::ip::udp::socket remote;
  std::unique_ptr<Hmac> hmac_;
  std::vector<platform::Route> sendTo_;  // Paths in the remote socket's family
  std::thread thread_;
  std::mutex mu;
  std::optional<Endpoint> app;
  std::uint32_t sendSeq = 0;
  std::uint64_t untallied_ = 0;  // datagrams taken from the application, not yet in stats_
  asio::steady_timer tallyTimer_;
  ServerStream stream_;  // holds the session id
  std::unique_ptr<PathStats> stats_;
  std::atomic<bool> done{false};
};

}  // namespace velmor::relay
