// Small helpers shared by the benchmark's load generators, plain forwarder and echo.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "udp_fixtures.h"

namespace velmor::bench {

using fixtures::Addr;

// "-name value" pairs after the mode word; false (with the offending argument) on anything else.
struct Options {
  std::map<std::string, std::string> values;
  std::string get(const std::string& name, const std::string& fallback) const;
  double number(const std::string& name, double fallback) const;
};
std::optional<Options> parseOptions(int argc, char** argv, int from, std::string& bad);

bool isLoopback(const Addr& a);
// Names of the network namespaces that the benchmark driver makes (ip netns add) and removes.
inline constexpr const char* kNetnsPrefix = "vmb-";
// True when this process runs in one of those namespaces.
bool inBenchNetns();
// The load generators may only aim at loopback or, from inside such a namespace, at its peers.
bool targetAllowed(const Addr& a, std::string& why);

std::int64_t monotonicNs();
// Sleeps until the monotonic clock reads ns.
void sleepUntil(std::int64_t ns);

// Unaligned native-order fields of the load generators' own datagrams.
void put32(std::uint8_t* p, std::uint32_t v);
void put64(std::uint8_t* p, std::int64_t v);
std::uint32_t get32(const std::uint8_t* p);
std::int64_t get64(const std::uint8_t* p);

// SIGINT and SIGTERM set the flag that stopRequested reads.
void catchStopSignals();
bool stopRequested();

// Gives fd 4 MiB receive and send buffers, as the relay's public sockets have.
void setLargeBuffers(int fd);
// A UDP socket with 4 MiB buffers bound to the wildcard of a's family; -1 on failure.
int udpSocketFor(const Addr& a);
// count sockets on one address, each opened and bound by open (which lets them share it): the
// first may take an ephemeral port, the others join it there. Empty, with errno, when one fails.
std::vector<int> openSharing(const Addr& at, int count, int (*open)(const Addr&));

}  // namespace velmor::bench
