/*
 * Parses the command line, checks targets, keeps time and opens sockets for the benchmark
 * programs. Option values stay text until a caller asks for a number, so a malformed number
 * surfaces there and not while parsing. Timestamps and sleeps share the monotonic clock, so a
 * deadline computed from one can be handed to the other. The stop flag is the only state kept
 * between calls; it is set from a signal handler and never cleared.
 */
#include "bench_net.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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
  // Throws when the text doesn't start with a number or is out of range; trailing characters are
  // ignored, so "5x" reads as 5.
  return std::stod(it->second);
}

std::optional<Options> parseOptions(int argc, char** argv, int from, std::string& bad) {
  Options o;
  for (int i = from; i < argc; i += 2) {
    const std::string name = argv[i];
    // A name without a value is refused too: "-rate 100 -size" stops with bad set to "-size".
    // Values go unchecked, so they may start with a dash.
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

bool inBenchNetns() {
  struct stat self {};
  if (::stat("/proc/self/ns/net", &self) != 0) return false;
  DIR* dir = ::opendir("/run/netns");
  if (!dir) return false;
  bool found = false;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strncmp(e->d_name, kNetnsPrefix, std::strlen(kNetnsPrefix)) != 0) continue;
    struct stat ns {};
    const std::string path = std::string("/run/netns/") + e->d_name;
    // A namespace is identified by device and inode together, since inode numbers are unique only
    // within one filesystem.
    if (::stat(path.c_str(), &ns) == 0 && ns.st_ino == self.st_ino && ns.st_dev == self.st_dev) found = true;
  }
  ::closedir(dir);
  return found;
}

bool targetAllowed(const Addr& a, std::string& why) {
  if (isLoopback(a) || inBenchNetns()) return true;
  why = a.str() + " is not loopback and this process runs outside the benchmark's network namespaces (" +
        kNetnsPrefix + "*)";
  return false;
}

std::int64_t monotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

void sleepUntil(std::int64_t ns) {
  timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  // The deadline is absolute, so resuming after a signal doesn't lengthen the sleep. The error is
  // the return value, not errno.
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

void put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
void put64(std::uint8_t* p, std::int64_t v) { std::memcpy(p, &v, 8); }
std::uint32_t get32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
std::int64_t get64(const std::uint8_t* p) {
  std::int64_t v;
  std::memcpy(&v, p, 8);
  return v;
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

void setLargeBuffers(int fd) {
  const int size = 4 * 1024 * 1024;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

int udpSocketFor(const Addr& a) {
  Addr any;
  any.ss.ss_family = a.ss.ss_family;
  any.len = a.len;
  const int fd = fixtures::bindUdp(any);
  if (fd >= 0) setLargeBuffers(fd);
  return fd;
}

std::vector<int> openSharing(const Addr& at, int count, int (*open)(const Addr&)) {
  std::vector<int> fds;
  Addr bound = at;
  for (int i = 0; i < count; ++i) {
    const int fd = open(bound);
    if (fd < 0) {
      // Closing the earlier sockets may overwrite errno, which the caller reports.
      const int error = errno;
      for (int f : fds) ::close(f);
      errno = error;
      return {};
    }
    // With port 0 the kernel picks one for the first socket; the rest must bind that port, not 0
    // again.
    if (i == 0) bound = fixtures::localAddr(fd);
    fds.push_back(fd);
  }
  return fds;
}

}  // namespace velmor::bench
