// Address comparisons for the lookup of a datagram's path, made on every datagram. Asio's own
// build an address object for each side of an endpoint and compare IPv6 bytes through a call to
// memcmp; these compare the socket address's fields in place.
#pragma once

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>

#include <cstring>

namespace velmor::relay {

// The same family, address, port and (for IPv6) scope, as asio's operator== has it.
inline bool sameEndpoint(const asio::ip::udp::endpoint& a, const asio::ip::udp::endpoint& b) {
  const auto* x = a.data();
  const auto* y = b.data();
  if (x->sa_family != y->sa_family) return false;
  if (x->sa_family == AF_INET6) {
    sockaddr_in6 p;
    sockaddr_in6 q;
    std::memcpy(&p, x, sizeof p);
    std::memcpy(&q, y, sizeof q);
    return p.sin6_port == q.sin6_port && std::memcmp(&p.sin6_addr, &q.sin6_addr, sizeof p.sin6_addr) == 0 &&
           p.sin6_scope_id == q.sin6_scope_id;
  }
  sockaddr_in p;
  sockaddr_in q;
  std::memcpy(&p, x, sizeof p);
  std::memcpy(&q, y, sizeof q);
  return p.sin_port == q.sin_port && p.sin_addr.s_addr == q.sin_addr.s_addr;
}

inline bool sameAddress(const asio::ip::address& a, const asio::ip::address& b) {
  if (a.is_v4()) return b.is_v4() && a.to_v4().to_uint() == b.to_v4().to_uint();
  if (!b.is_v6()) return false;
  const auto x = a.to_v6();
  const auto y = b.to_v6();
  return x.scope_id() == y.scope_id() && x.to_bytes() == y.to_bytes();
}

}  // namespace velmor::relay
