// velmor-fast-echo -listen IP:port [-threads 2]
// The backend of the capacity runs: echoes every datagram to its sender, batched (recvmmsg and
// sendmmsg) on several sockets that share the port, so that the echo is never what limits the
// relay server in front of it. The kernel spreads the senders (one source port per relay session)
// over the sockets. Prints "velmor-fast-echo on ADDR" when ready; runs until SIGINT or SIGTERM.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench_net.h"
#include "datagram_batch.h"

using namespace velmor::bench;

namespace {

int bindShared(const Addr& a) {
  const int fd = ::socket(a.ss.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&a.ss), a.len) != 0) {
    ::close(fd);
    return -1;
  }
  setLargeBuffers(fd);
  return fd;
}

void echo(int fd) {
  DatagramBatch batch;
  while (!stopRequested()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    for (;;) {
      const int n = batch.receive(fd);
      if (n <= 0) break;
      batch.sendBack(fd, n);
      if (n < static_cast<int>(DatagramBatch::kSlots)) break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string bad;
  const auto opts = parseOptions(argc, argv, 1, bad);
  const auto listen = opts ? velmor::fixtures::parseAddr(opts->get("listen", "")) : std::nullopt;
  const int threads = opts ? static_cast<int>(opts->number("threads", 2)) : 0;
  if (!listen || threads < 1 || threads > 64) {
    std::fprintf(stderr, "usage: velmor-fast-echo -listen IP:port [-threads 1..64]\n");
    return 2;
  }
  catchStopSignals();
  const std::vector<int> fds = openSharing(*listen, threads, bindShared);
  if (fds.empty()) {
    std::perror("error: bind");
    return 1;
  }
  const std::string ready = "velmor-fast-echo on " + velmor::fixtures::localAddr(fds.front()).str() + "\n";
  if (::write(STDOUT_FILENO, ready.data(), ready.size()) < 0) return 1;
  std::vector<std::thread> workers;
  for (int fd : fds) workers.emplace_back(echo, fd);
  for (auto& w : workers) w.join();
  for (int fd : fds) ::close(fd);
  return 0;
}
