// velmor-plain-forwarder -listen ADDR -to ADDR
// The cheapest possible UDP relay hop, for comparison with the real one: datagrams that reach the
// listening socket go to the target from a socket of its own, and the target's answers go back to
// whoever sent last. Batched with recvmmsg/sendmmsg, no checks, no state beyond the peer address.
// Prints "velmor-plain-forwarder on LISTEN -> TARGET" when ready; runs until SIGINT or SIGTERM.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_net.h"
#include "datagram_batch.h"

using namespace velmor::bench;

namespace {


}  // namespace

int main(int argc, char** argv) {
  std::string bad;
  const auto opts = parseOptions(argc, argv, 1, bad);
  if (!opts) {
    std::fprintf(stderr, "usage: velmor-plain-forwarder -listen IP:port -to IP:port (bad argument '%s')\n",
                 bad.c_str());
    return 2;
  }
  const auto listen = velmor::fixtures::parseAddr(opts->get("listen", ""));
  const auto target = velmor::fixtures::parseAddr(opts->get("to", ""));
  if (!listen || !target) {
    std::fprintf(stderr, "usage: velmor-plain-forwarder -listen IP:port -to IP:port\n");
    return 2;
  }
  std::string why;
  if (!targetAllowed(*target, why)) {
    std::fprintf(stderr, "error: %s\n", why.c_str());
    return 1;
  }
  catchStopSignals();
  const int nearFd = velmor::fixtures::bindUdp(*listen);
  const int farFd = udpSocketFor(*target);
  if (nearFd < 0 || farFd < 0 ||
      ::connect(farFd, reinterpret_cast<const sockaddr*>(&target->ss), target->len) != 0) {
    std::perror("error: socket");
    return 1;
  }
  setLargeBuffers(nearFd);

  const std::string ready =
      "velmor-plain-forwarder on " + velmor::fixtures::localAddr(nearFd).str() + " -> " + target->str() + "\n";
  if (::write(STDOUT_FILENO, ready.data(), ready.size()) < 0) return 1;

  DatagramBatch batch;
  Addr peer;
  bool havePeer = false;
  pollfd fds[2] = {{nearFd, POLLIN, 0}, {farFd, POLLIN, 0}};
  while (!stopRequested()) {
    if (::poll(fds, 2, 200) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      int n;
      while ((n = batch.receive(nearFd)) > 0) {
        peer = batch.source(n - 1);
        havePeer = true;
        batch.send(farFd, n, nullptr);
        if (n < static_cast<int>(DatagramBatch::kSlots)) break;
      }
    }
    if (fds[1].revents & POLLIN) {
      int n;
      while ((n = batch.receive(farFd)) > 0) {
        if (havePeer) batch.send(nearFd, n, &peer);
        if (n < static_cast<int>(DatagramBatch::kSlots)) break;
      }
    }
  }
  ::close(nearFd);
  ::close(farFd);
  return 0;
}
