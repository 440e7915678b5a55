#include "bench_net.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>

namespace velmor::bench {

std::string Options::get(const std::string& name, const std::string& fallback) const {
  auto it = values.find(name);
  return it == values.end() ? fallback : it->second;
}

double Options::number(const std::string& name, double fallback) const {
  auto it = values.find(name);
  if (it == values.end()) return fallback;
  return std::stod(it->second);
}

std::optional<Options> parseOptions(int argc, char** argv, int from, std::string& bad) {
  Options o;
  for (int i = from; i < argc; i += 2) {
    const std::string name = argv[i];
    if (name.size() < 2 || name[0] != '-' || i + 1 >= argc) {
      bad = name;
      return std::nullopt;
    }
    o.values[name.substr(1)] = argv[i + 1];
  }
  return o;
}

bool isLoopback(const Addr& a) {
  if (a.ss.ss_family == AF_INET) {
    const auto& s4 = reinterpret_cast<const sockaddr_in&>(a.ss);
    return (ntohl(s4.sin_addr.s_addr) >> 24) == 127;
  }
  if (a.ss.ss_family == AF_INET6) {
    const auto& s6 = reinterpret_cast<const sockaddr_in6&>(a.ss);
    return IN6_IS_ADDR_LOOPBACK(&s6.sin6_addr);
  }
  return false;
}

bool inPrivateNetns() {
  struct stat self {}, init {};
  if (::stat("/proc/self/ns/net", &self) != 0 || ::stat("/proc/1/ns/net", &init) != 0) return false;
  return self.st_ino != init.st_ino || self.st_dev != init.st_dev;
}

bool targetAllowed(const Addr& a, std::string& why) {
  if (isLoopback(a) || inPrivateNetns()) return true;
  why = a.str() + " is not loopback and this process runs in the host's network namespace";
  return false;
}

std::int64_t monotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

namespace {
std::atomic<bool> gStop{false};
void onStop(int) { gStop = true; }
}  // namespace

void catchStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = onStop;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
}

bool stopRequested() { return gStop; }

int udpSocketFor(const Addr& a) {
  Addr any;
  any.ss.ss_family = a.ss.ss_family;
  any.len = a.len;
  const int fd = fixtures::bindUdp(any);
  if (fd < 0) return -1;
  const int size = 4 * 1024 * 1024;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  return fd;
}

}  // namespace velmor::bench
