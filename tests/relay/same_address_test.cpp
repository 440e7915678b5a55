// The path lookup's address comparisons agree with asio's own on every pair that tells paths
// apart: family, address, port, IPv6 scope, and an IPv4 address against its IPv4-mapped form.
#include <gtest/gtest.h>

#include <vector>

#include "relay/same_address.h"

namespace velmor::relay {
namespace {

using asio::ip::make_address;
using Endpoint = asio::ip::udp::endpoint;

TEST(SameAddress, AgreesWithAsioOnEveryPair) {
  auto scoped = [](const char* text, unsigned scope) {
    auto a = make_address(text).to_v6();
    a.scope_id(scope);
    return asio::ip::address(a);
  };
  const std::vector<asio::ip::address> addresses{
      make_address("10.0.0.1"),        make_address("10.0.0.2"),  make_address("::ffff:10.0.0.1"),
      make_address("2001:db8::1"),     make_address("2001:db8::2"), scoped("fe80::1", 2),
      scoped("fe80::1", 3),            make_address("0.0.0.0"),   make_address("::"),
  };
  std::vector<Endpoint> endpoints;
  for (const auto& a : addresses)
    for (unsigned short port : {9443, 9444}) endpoints.emplace_back(a, port);
  for (const auto& a : addresses)
    for (const auto& b : addresses) EXPECT_EQ(sameAddress(a, b), a == b) << a << " against " << b;
  for (const auto& a : endpoints)
    for (const auto& b : endpoints) EXPECT_EQ(sameEndpoint(a, b), a == b) << a << " against " << b;
}

}  // namespace
}  // namespace velmor::relay
