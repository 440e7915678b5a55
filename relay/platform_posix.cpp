#include "relay/platform.h"

#include <asio/error.hpp>
#include <asio/ip/v6_only.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmor::relay::platform {

namespace {

// Room for one packet-info message of either family.
struct alignas(cmsghdr) Control {
  std::uint8_t bytes[CMSG_SPACE(sizeof(in6_pktinfo))];
};

Address fromIn6(const in6_addr& a, unsigned ifindex) {
  asio::ip::address_v6::bytes_type b;
  std::memcpy(b.data(), &a, b.size());
  asio::ip::address_v6 v6(b);
  if (v6.is_link_local()) v6.scope_id(ifindex);
  return v6;
}

Address fromIn(const in_addr& a) { return asio::ip::address_v4(ntohl(a.s_addr)); }

}  // namespace

std::error_code enableLocalAddress(asio::ip::udp::socket& s) {
  std::error_code ec;
  const auto bound = s.local_endpoint(ec);
  if (ec) return ec;
  const int on = 1;
  // On a dual-stack socket the IPv6 option covers IPv4 datagrams too, as mapped addresses.
  const int r = bound.address().is_v6() ? ::setsockopt(s.native_handle(), IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on)
                                        : ::setsockopt(s.native_handle(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  return r == 0 ? std::error_code() : std::error_code(errno, std::system_category());
}

struct RecvBatch::Impl {
  std::size_t bufferSize;
  std::vector<std::uint8_t> storage;
  std::vector<sockaddr_storage> addrs;
  std::vector<Control> controls;
  std::vector<iovec> iov;
  std::vector<mmsghdr> msgs;
};

RecvBatch::RecvBatch(std::size_t slots, std::size_t bufferSize) : impl_(std::make_unique<Impl>()) {
  auto& m = *impl_;
  m.bufferSize = bufferSize;
  m.storage.resize(slots * bufferSize);
  m.addrs.resize(slots);
  m.controls.resize(slots);
  m.iov.resize(slots);
  m.msgs.resize(slots);
  // The kernel reads the buffers and names through these pointers but never changes them.
  for (std::size_t i = 0; i < slots; ++i) {
    m.iov[i] = {m.storage.data() + i * bufferSize, bufferSize};
    m.msgs[i].msg_hdr.msg_name = &m.addrs[i];
    m.msgs[i].msg_hdr.msg_iov = &m.iov[i];
    m.msgs[i].msg_hdr.msg_iovlen = 1;
    m.msgs[i].msg_hdr.msg_control = m.controls[i].bytes;
  }
}

RecvBatch::~RecvBatch() = default;

std::size_t RecvBatch::receive(Native fd, std::error_code& ec) {
  ec.clear();
  auto& m = *impl_;
  // The name and control lengths are in and out: the last call shortened them.
  for (auto& msg : m.msgs) {
    msg.msg_hdr.msg_namelen = sizeof(sockaddr_storage);
    msg.msg_hdr.msg_controllen = sizeof(Control);
  }
  for (;;) {
    const int n = ::recvmmsg(fd, m.msgs.data(), static_cast<unsigned>(m.msgs.size()), MSG_DONTWAIT, nullptr);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    ec = std::error_code(errno, std::system_category());
    return 0;
  }
}

std::size_t RecvBatch::slots() const { return impl_->msgs.size(); }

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

Address RecvBatch::local(std::size_t i) const {
  auto* hdr = const_cast<msghdr*>(&impl_->msgs[i].msg_hdr);
  for (cmsghdr* c = CMSG_FIRSTHDR(hdr); c; c = CMSG_NXTHDR(hdr, c)) {
    if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) {
      in6_pktinfo info;
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      return fromIn6(info.ipi6_addr, info.ipi6_ifindex);
    }
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
      in_pktinfo info;
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      // The address to answer from; the system leaves it empty on loopback, where the
      // destination is that address.
      return fromIn(info.ipi_spec_dst.s_addr != 0 ? info.ipi_spec_dst : info.ipi_addr);
    }
  }
  return {};
}

namespace {

// Fills control with the message that makes a copy to `to` leave from `from`; returns its length,
// 0 when the system is to choose.
std::size_t sourceControl(const Endpoint& to, const Address& from, Control& control) {
  if (from.is_unspecified()) return 0;
  std::memset(control.bytes, 0, sizeof control.bytes);
  auto* c = reinterpret_cast<cmsghdr*>(control.bytes);
  if (to.address().is_v6()) {
    // An IPv4 source on a dual-stack socket goes as a mapped address, which the system accepts.
    const auto v6 = from.is_v6() ? from.to_v6() : asio::ip::make_address_v6(asio::ip::v4_mapped, from.to_v4());
    in6_pktinfo info{};
    const auto b = v6.to_bytes();
    std::memcpy(&info.ipi6_addr, b.data(), b.size());
    info.ipi6_ifindex = v6.is_link_local() ? v6.scope_id() : 0;
    c->cmsg_level = IPPROTO_IPV6;
    c->cmsg_type = IPV6_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof info);
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    return CMSG_SPACE(sizeof info);
  }
  asio::ip::address_v4 v4;
  if (from.is_v4()) {
    v4 = from.to_v4();
  } else if (from.to_v6().is_v4_mapped()) {
    v4 = asio::ip::make_address_v4(asio::ip::v4_mapped, from.to_v6());
  } else {
    return 0;  // an IPv6 source cannot carry an IPv4 copy
  }
  in_pktinfo info{};
  info.ipi_spec_dst.s_addr = htonl(v4.to_uint());
  c->cmsg_level = IPPROTO_IP;
  c->cmsg_type = IP_PKTINFO;
  c->cmsg_len = CMSG_LEN(sizeof info);
  std::memcpy(CMSG_DATA(c), &info, sizeof info);
  return CMSG_SPACE(sizeof info);
}

}  // namespace

void sendCopies(Native fd, std::span<const Copy> copies) {
  constexpr std::size_t kMax = 64;
  mmsghdr msgs[kMax];
  iovec iov[kMax];
  Control controls[kMax];
  std::size_t done = 0;
  while (done < copies.size()) {
    const std::size_t count = std::min(kMax, copies.size() - done);
    for (std::size_t i = 0; i < count; ++i) {
      const Copy& c = copies[done + i];
      iov[i] = {const_cast<std::uint8_t*>(c.packet.data()), c.packet.size()};
      msgs[i] = {};
      msgs[i].msg_hdr.msg_name = const_cast<sockaddr*>(c.route.to.data());
      msgs[i].msg_hdr.msg_namelen = static_cast<socklen_t>(c.route.to.size());
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
      if (const std::size_t len = sourceControl(c.route.to, c.route.from, controls[i])) {
        msgs[i].msg_hdr.msg_control = controls[i].bytes;
        msgs[i].msg_hdr.msg_controllen = len;
      }
    }
    const int n = ::sendmmsg(fd, msgs, static_cast<unsigned>(count), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // The call stops at the first copy that fails; that copy is given up and the rest go on.
    // Skipping it here saves a second call that would only fail on it again.
    const std::size_t sent = n > 0 ? static_cast<std::size_t>(n) : 0;
    done += sent < count ? sent + 1 : sent;
  }
}

void sendToAll(Native fd, std::span<const std::uint8_t> packet, std::span<const Route> routes) {
  constexpr std::size_t kMax = 16;
  Copy copies[kMax];
  for (std::size_t done = 0; done < routes.size(); done += kMax) {
    const std::size_t count = std::min(kMax, routes.size() - done);
    for (std::size_t i = 0; i < count; ++i) copies[i] = {packet, routes[done + i]};
    sendCopies(fd, std::span<const Copy>(copies, count));
  }
}

void sendNow(Native fd, std::span<const std::uint8_t> data, const Endpoint* to) {
  bool retried = false;
  for (;;) {
    const ssize_t n = to ? ::sendto(fd, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL, to->data(),
                                    static_cast<socklen_t>(to->size()))
                         : ::send(fd, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return;
    if (errno == EINTR) continue;
    // A connected socket reports an ICMP error that an earlier datagram brought back on the next
    // write, which then sends nothing: the error is gone with the report, so try once more.
    if (!retried && (errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH || errno == EHOSTDOWN)) {
      retried = true;
      continue;
    }
    return;
  }
}

namespace {

// The standard condition of an error. Asio's own system category carries the system's error
// numbers but, in this version, maps them to no condition at all (an ICMP refusal from a socket
// operation equals no std::errc), so its codes are read as the system category's.
std::error_condition conditionOf(const std::error_code& ec) {
  if (ec.category() == asio::system_category()) return std::system_category().default_error_condition(ec.value());
  return ec.default_error_condition();
}

}  // namespace

bool isTransient(const std::error_code& ec) {
  static const std::errc kTransient[] = {
      std::errc::resource_unavailable_try_again, std::errc::operation_would_block, std::errc::interrupted,
      std::errc::timed_out, std::errc::connection_refused, std::errc::host_unreachable,
      std::errc::network_unreachable, std::errc::network_down,
  };
  const auto condition = conditionOf(ec);
  for (const auto c : kTransient)
    if (condition == c) return true;
  return condition == std::error_condition(EHOSTDOWN, std::generic_category());  // no std::errc for it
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
    if (conditionOf(ec) != std::errc::address_not_available) return ec;
  } else if (const auto c = conditionOf(ec);
             c != std::errc::address_family_not_supported && c != std::errc::protocol_not_supported) {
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

std::error_code allowSharing(asio::ip::udp::socket& s) {
  const int on = 1;
  if (::setsockopt(s.native_handle(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0)
    return {errno, std::system_category()};
  return {};
}

std::error_code bindShared(asio::ip::udp::socket& s, const asio::ip::udp::socket& like) {
  std::error_code ec;
  const Endpoint address = like.local_endpoint(ec);
  if (ec) return ec;
  s.open(address.protocol(), ec);
  if (!ec && address.protocol() == asio::ip::udp::v6()) {
    asio::ip::v6_only v6only;
    like.get_option(v6only, ec);
    if (!ec) s.set_option(v6only, ec);
  }
  if (!ec) ec = allowSharing(s);
  if (!ec) s.bind(address, ec);
  if (ec) {
    std::error_code ignored;
    s.close(ignored);
  }
  return ec;
}

std::error_code steerBySessionId(Native fd, unsigned groupSize) {
  // For this hook the packet starts at the UDP payload; an absolute word load reads it most
  // significant byte first, as steeringIndex does. A datagram too short to load ends the program
  // with 0, the first socket.
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 0),
      BPF_STMT(BPF_ALU | BPF_MOD | BPF_K, groupSize),
      BPF_STMT(BPF_RET | BPF_A, 0),
  };
  sock_fprog prog{static_cast<unsigned short>(std::size(code)), code};
  if (::setsockopt(fd, SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF, &prog, sizeof prog) != 0)
    return {errno, std::system_category()};
  return {};
}

unsigned usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1;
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

void reserveDescriptors(std::size_t count) {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == 0) return;
  const auto highest = static_cast<int>(std::min<rlim_t>(count, rl.rlim_cur - 1));
  const int base = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (base < 0) return;
  // A descriptor numbered that high makes the table that large; it stays so once closed.
  const int high = ::fcntl(base, F_DUPFD_CLOEXEC, highest);
  if (high >= 0) ::close(high);
  ::close(base);
}

}  // namespace velmor::relay::platform
