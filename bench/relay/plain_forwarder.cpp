// velmor-plain-forwarder -listen ADDR -to ADDR
// The cheapest possible UDP relay hop, for comparison with the real one: datagrams that reach the
// listening socket go to the target from a socket of its own, and the target's answers go back to
// whoever sent last. Batched with recvmmsg/sendmmsg, no checks, no state beyond the peer address.
// Prints "velmor-plain-forwarder on LISTEN -> TARGET" when ready; runs until SIGINT or SIGTERM.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_net.h"

using namespace velmor::bench;

namespace {

constexpr std::size_t kBatch = 64;
constexpr std::size_t kBufferSize = 2048;

struct Batch {
  std::vector<std::uint8_t> storage = std::vector<std::uint8_t>(kBatch * kBufferSize);
  sockaddr_storage names[kBatch];
  iovec iov[kBatch];
  mmsghdr msgs[kBatch];

  int receive(int fd) {
    for (std::size_t i = 0; i < kBatch; ++i) {
      iov[i] = {storage.data() + i * kBufferSize, kBufferSize};
      msgs[i] = {};
      msgs[i].msg_hdr.msg_name = &names[i];
      msgs[i].msg_hdr.msg_namelen = sizeof names[i];
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
    }
    for (;;) {
      const int n = ::recvmmsg(fd, msgs, kBatch, MSG_DONTWAIT, nullptr);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  // Sends the n received datagrams to dest, or to the connected peer when dest is null.
  void send(int fd, int n, const Addr* dest) {
    for (int i = 0; i < n; ++i) {
      iov[i].iov_len = msgs[i].msg_len;
      msgs[i].msg_hdr.msg_name = dest ? const_cast<sockaddr_storage*>(&dest->ss) : nullptr;
      msgs[i].msg_hdr.msg_namelen = dest ? dest->len : 0;
    }
    int done = 0;
    while (done < n) {
      const int sent = ::sendmmsg(fd, msgs + done, static_cast<unsigned>(n - done), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      done += sent > 0 ? sent : 1;  // a copy that cannot leave now is dropped, like a congested link
    }
  }
};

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

  Batch batch;
  Addr peer;
  bool havePeer = false;
  pollfd fds[2] = {{nearFd, POLLIN, 0}, {farFd, POLLIN, 0}};
  while (!stopRequested()) {
    if (::poll(fds, 2, 200) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      int n;
      while ((n = batch.receive(nearFd)) > 0) {
        const auto& last = batch.msgs[n - 1].msg_hdr;
        std::memcpy(&peer.ss, last.msg_name, last.msg_namelen);
        peer.len = last.msg_namelen;
        havePeer = true;
        batch.send(farFd, n, nullptr);
        if (n < static_cast<int>(kBatch)) break;
      }
    }
    if (fds[1].revents & POLLIN) {
      int n;
      while ((n = batch.receive(farFd)) > 0) {
        if (havePeer) batch.send(nearFd, n, &peer);
        if (n < static_cast<int>(kBatch)) break;
      }
    }
  }
  ::close(nearFd);
  ::close(farFd);
  return 0;
}
