#pragma once
// Loopback TCP peers for the tests of the connect-time probes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace velmor::test {

// Owns a socket descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

inline sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

inline int localPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// Listens with its accept queue filled and never accepts, so the kernel drops every further SYN
// and a connect neither succeeds nor fails until the prober gives up.
class StalledListener {
 public:
  StalledListener() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a = loopback(0);
    if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_.get(), 0) != 0) return;
    a = loopback(port());
    for (int i = 0; i < 16 && !stalled_; ++i) {
      Fd c(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
      ::connect(c.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a);
      pollfd p{c.get(), POLLOUT, 0};
      stalled_ = ::poll(&p, 1, 200) != 1;
      fillers_.push_back(std::move(c));
    }
  }
  int port() const { return localPort(fd_.get()); }
  // False when the accept queue never filled; the listener then stalls nothing.
  bool stalled() const { return stalled_; }

 private:
  Fd fd_;
  std::vector<Fd> fillers_;
  bool stalled_ = false;
};

}  // namespace velmor::test
