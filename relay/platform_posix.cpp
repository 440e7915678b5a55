#include "relay/platform.h"

#include <asio/error.hpp>
#include <asio/ip/v6_only.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmor::relay::platform {

struct RecvBatch::Impl {
  std::size_t bufferSize;
  std::vector<std::uint8_t> storage;
  std::vector<sockaddr_storage> addrs;
  std::vector<iovec> iov;
  std::vector<mmsghdr> msgs;
};

RecvBatch::RecvBatch(std::size_t slots, std::size_t bufferSize) : impl_(std::make_unique<Impl>()) {
  auto& m = *impl_;
  m.bufferSize = bufferSize;
  m.storage.resize(slots * bufferSize);
  m.addrs.resize(slots);
  m.iov.resize(slots);
  m.msgs.resize(slots);
  // The kernel reads the buffers and names through these pointers but never changes them.
  for (std::size_t i = 0; i < slots; ++i) {
    m.iov[i] = {m.storage.data() + i * bufferSize, bufferSize};
    m.msgs[i].msg_hdr.msg_name = &m.addrs[i];
    m.msgs[i].msg_hdr.msg_iov = &m.iov[i];
    m.msgs[i].msg_hdr.msg_iovlen = 1;
  }
}

RecvBatch::~RecvBatch() = default;

std::size_t RecvBatch::receive(Native fd, std::error_code& ec) {
  ec.clear();
  auto& m = *impl_;
  // The name length is in and out: the last call shortened it to each sender's address.
  for (auto& msg : m.msgs) msg.msg_hdr.msg_namelen = sizeof(sockaddr_storage);
  for (;;) {
    const int n = ::recvmmsg(fd, m.msgs.data(), static_cast<unsigned>(m.msgs.size()), MSG_DONTWAIT, nullptr);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    ec = std::error_code(errno, std::system_category());
    return 0;
  }
}

std::span<const std::uint8_t> RecvBatch::data(std::size_t i) const {
  return {impl_->storage.data() + i * impl_->bufferSize, impl_->msgs[i].msg_len};
}

bool RecvBatch::truncated(std::size_t i) const { return (impl_->msgs[i].msg_hdr.msg_flags & MSG_TRUNC) != 0; }

Endpoint RecvBatch::source(std::size_t i) const {
  Endpoint e;
  const auto len = impl_->msgs[i].msg_hdr.msg_namelen;
  if (len <= e.capacity()) {
    std::memcpy(e.data(), &impl_->addrs[i], len);
    e.resize(len);
  }
  return e;
}

void sendToAll(Native fd, std::span<const std::uint8_t> packet, std::span<const Endpoint> destinations) {
  constexpr std::size_t kMax = 16;
  iovec iov{const_cast<std::uint8_t*>(packet.data()), packet.size()};
  mmsghdr msgs[kMax];
  std::size_t done = 0;
  while (done < destinations.size()) {
    const std::size_t count = std::min(kMax, destinations.size() - done);
    for (std::size_t i = 0; i < count; ++i) {
      msgs[i] = {};
      msgs[i].msg_hdr.msg_name = const_cast<sockaddr*>(destinations[done + i].data());
      msgs[i].msg_hdr.msg_namelen = static_cast<socklen_t>(destinations[done + i].size());
      msgs[i].msg_hdr.msg_iov = &iov;
      msgs[i].msg_hdr.msg_iovlen = 1;
    }
    const int n = ::sendmmsg(fd, msgs, static_cast<unsigned>(count), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // The call stops at the first copy that fails; that copy is given up and the rest go on.
    // Skipping it here saves a second call that would only fail on it again.
    const std::size_t sent = n > 0 ? static_cast<std::size_t>(n) : 0;
    done += sent < count ? sent + 1 : sent;
  }
}

void sendNow(Native fd, std::span<const std::uint8_t> data, const Endpoint* to) {
  for (;;) {
    const ssize_t n = to ? ::sendto(fd, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL, to->data(),
                                    static_cast<socklen_t>(to->size()))
                         : ::send(fd, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

bool isTransient(const std::error_code& ec) {
  // Asio's operations report in a system category of Asio's own; the calls here in the standard one.
  if (ec.category() != asio::error::get_system_category() && ec.category() != std::system_category() && ec.category() != std::generic_category())
    return false;
  switch (ec.value()) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINTR:
    case ETIMEDOUT:
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:
      return true;
    default:
      return false;
  }
}

// Unconnected sockets here never see ICMP reports; connected ones get them as receive errors,
// which isTransient accepts.
void disableResetReports(Native) {}

std::error_code bindDualStack(asio::ip::udp::socket& s, std::uint16_t port) {
  std::error_code ec;
  s.open(asio::ip::udp::v6(), ec);
  if (!ec) {
    s.set_option(asio::ip::v6_only(false), ec);
    if (!ec) s.bind(Endpoint(asio::ip::address_v6::any(), port), ec);
    if (!ec) return {};
    std::error_code ignored;
    s.close(ignored);
    if (ec != std::errc::address_not_available) return ec;
  } else if (ec != std::errc::address_family_not_supported && ec != std::errc::protocol_not_supported) {
    return ec;
  }
  // No IPv6 on this host.
  s.open(asio::ip::udp::v4(), ec);
  if (ec) return ec;
  s.bind(Endpoint(asio::ip::address_v4::any(), port), ec);
  if (ec) {
    std::error_code ignored;
    s.close(ignored);
  }
  return ec;
}

void blockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

void waitStopSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
}

std::vector<std::string> arguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

namespace {
void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}
}  // namespace

void writeStdout(std::string_view text) { writeAll(STDOUT_FILENO, text); }
void writeStderr(std::string_view text) { writeAll(STDERR_FILENO, text); }

void raiseDescriptorLimit() {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
  }
}

}  // namespace velmor::relay::platform
