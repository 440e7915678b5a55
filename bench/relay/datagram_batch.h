// A batch of received datagrams for the benchmark's plain programs (the forwarder and the echo):
// one recvmmsg fills it, one sendmmsg passes it on.
#pragma once

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_net.h"

namespace velmor::bench {

class DatagramBatch {
 public:
  static constexpr std::size_t kSlots = 64;
  static constexpr std::size_t kBufferSize = 2048;

  // Reads what is waiting on fd, up to kSlots datagrams, without blocking: their count, 0 when
  // none is waiting (or -1 with errno).
  int receive(int fd) {
    for (std::size_t i = 0; i < kSlots; ++i) {
      iov_[i] = {storage_.data() + i * kBufferSize, kBufferSize};
      msgs_[i] = {};
      msgs_[i].msg_hdr.msg_name = &names_[i];
      msgs_[i].msg_hdr.msg_namelen = sizeof names_[i];
      msgs_[i].msg_hdr.msg_iov = &iov_[i];
      msgs_[i].msg_hdr.msg_iovlen = 1;
    }
    for (;;) {
      const int n = ::recvmmsg(fd, msgs_, kSlots, MSG_DONTWAIT, nullptr);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  // Where received datagram i came from.
  Addr source(int i) const {
    Addr a;
    std::memcpy(&a.ss, &names_[i], msgs_[i].msg_hdr.msg_namelen);
    a.len = msgs_[i].msg_hdr.msg_namelen;
    return a;
  }

  // Sends the n received datagrams to dest, or to the connected peer when dest is null.
  void send(int fd, int n, const Addr* dest) {
    for (int i = 0; i < n; ++i) {
      msgs_[i].msg_hdr.msg_name = dest ? const_cast<sockaddr_storage*>(&dest->ss) : nullptr;
      msgs_[i].msg_hdr.msg_namelen = dest ? dest->len : 0;
    }
    sendAll(fd, n);
  }

  // Sends each of the n received datagrams back to its sender.
  void sendBack(int fd, int n) { sendAll(fd, n); }

 private:
  void sendAll(int fd, int n) {
    for (int i = 0; i < n; ++i) iov_[i].iov_len = msgs_[i].msg_len;
    int done = 0;
    while (done < n) {
      const int sent = ::sendmmsg(fd, msgs_ + done, static_cast<unsigned>(n - done), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      done += sent > 0 ? sent : 1;  // a datagram that cannot leave now is dropped, like on a congested link
    }
  }

  std::vector<std::uint8_t> storage_ = std::vector<std::uint8_t>(kSlots * kBufferSize);
  sockaddr_storage names_[kSlots];
  iovec iov_[kSlots];
  mmsghdr msgs_[kSlots];
};

}  // namespace velmor::bench
