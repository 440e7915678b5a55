#include "relay/platform.h"

#include <asio/error.hpp>
#include <asio/ip/v6_only.hpp>

#include <winsock2.h>
#include <mswsock.h>
#include <windows.h>
#include <ws2tcpip.h>
#include <shellapi.h>

#include <cstring>
#include <cwchar>

namespace velmor::relay::platform {

namespace {

// Room for a packet-info message of each family: a dual-stack socket with both options on may
// report both, and a control buffer too small for them fails the whole read.
struct alignas(WSACMSGHDR) Control {
  std::uint8_t bytes[WSA_CMSG_SPACE(sizeof(IN6_PKTINFO)) + WSA_CMSG_SPACE(sizeof(IN_PKTINFO))];
};

Address fromIn6(const IN6_ADDR& a, ULONG ifindex) {
  asio::ip::address_v6::bytes_type b;
  std::memcpy(b.data(), &a, b.size());
  asio::ip::address_v6 v6(b);
  if (v6.is_link_local()) v6.scope_id(ifindex);
  return v6;
}

Address fromIn(const IN_ADDR& a, bool mapped) {
  asio::ip::address_v4::bytes_type b;
  std::memcpy(b.data(), &a, b.size());
  const asio::ip::address_v4 v4(b);
  if (mapped) return asio::ip::make_address_v6(asio::ip::v4_mapped, v4);
  return v4;
}

// WSARecvMsg is reached through a pointer that the provider hands out; it is the same for every
// UDP socket.
LPFN_WSARECVMSG recvMsgOf(Native fd) {
  static LPFN_WSARECVMSG fn = [fd] {
    GUID guid = WSAID_WSARECVMSG;
    LPFN_WSARECVMSG f = nullptr;
    DWORD bytes = 0;
    if (::WSAIoctl(fd, SIO_GET_EXTENSION_FUNCTION_POINTER, &guid, sizeof guid, &f, sizeof f, &bytes, nullptr,
                   nullptr) != 0)
      return LPFN_WSARECVMSG{};
    return f;
  }();
  return fn;
}

}  // namespace

std::error_code enableLocalAddress(asio::ip::udp::socket& s) {
  std::error_code ec;
  const auto bound = s.local_endpoint(ec);
  if (ec) return ec;
  const DWORD on = 1;
  const auto* value = reinterpret_cast<const char*>(&on);
  // A dual-stack socket reports IPv4 datagrams with the IPv4 option only, so it gets both.
  if (bound.address().is_v6() &&
      ::setsockopt(s.native_handle(), IPPROTO_IPV6, IPV6_PKTINFO, value, sizeof on) != 0)
    return std::error_code(::WSAGetLastError(), std::system_category());
  if (::setsockopt(s.native_handle(), IPPROTO_IP, IP_PKTINFO, value, sizeof on) != 0 && bound.address().is_v4())
    return std::error_code(::WSAGetLastError(), std::system_category());
  return {};
}

// Winsock has no batched receive; the batch is filled by non-blocking reads until none is waiting.
// The relay's sockets are all non-blocking (the callers set them so), which is also what keeps a
// send from waiting: a copy that finds the send buffer full fails with WSAEWOULDBLOCK and is dropped.
struct RecvBatch::Impl {
  std::size_t bufferSize;
  std::vector<std::uint8_t> storage;
  std::vector<sockaddr_storage> addrs;
  std::vector<int> addrLens;
  std::vector<std::size_t> lengths;
  std::vector<bool> truncated;
  std::vector<Control> controls;
  std::vector<ULONG> controlLens;
};

RecvBatch::RecvBatch(std::size_t slots, std::size_t bufferSize) : impl_(std::make_unique<Impl>()) {
  auto& m = *impl_;
  m.bufferSize = bufferSize;
  m.storage.resize(slots * bufferSize);
  m.addrs.resize(slots);
  m.addrLens.resize(slots);
  m.lengths.resize(slots);
  m.truncated.resize(slots);
  m.controls.resize(slots);
  m.controlLens.resize(slots);
}

RecvBatch::~RecvBatch() = default;

std::size_t RecvBatch::receive(Native fd, std::error_code& ec) {
  ec.clear();
  auto& m = *impl_;
  const LPFN_WSARECVMSG recvMsg = recvMsgOf(fd);
  std::size_t n = 0;
  while (n < m.lengths.size()) {
    WSABUF buf{static_cast<ULONG>(m.bufferSize), reinterpret_cast<CHAR*>(m.storage.data() + n * m.bufferSize)};
    WSAMSG msg{};
    msg.name = reinterpret_cast<LPSOCKADDR>(&m.addrs[n]);
    msg.namelen = sizeof(sockaddr_storage);
    msg.lpBuffers = &buf;
    msg.dwBufferCount = 1;
    msg.Control = {sizeof(Control), reinterpret_cast<CHAR*>(m.controls[n].bytes)};
    DWORD got = 0;
    int r;
    if (recvMsg) {
      r = recvMsg(fd, &msg, &got, nullptr, nullptr);
    } else {  // no packet information to be had: a plain read
      msg.Control.len = 0;
      r = ::recvfrom(fd, buf.buf, static_cast<int>(buf.len), 0, msg.name, &msg.namelen);
      if (r >= 0) {
        got = static_cast<DWORD>(r);
        r = 0;
      }
    }
    if (r == 0) {
      m.lengths[n] = got;
      m.truncated[n] = (msg.dwFlags & MSG_TRUNC) != 0;
      m.addrLens[n] = msg.namelen;
      m.controlLens[n] = msg.Control.len;
      ++n;
      continue;
    }
    const int error = ::WSAGetLastError();
    if (error == WSAEMSGSIZE) {  // the datagram is gone, cut to the buffer
      m.lengths[n] = m.bufferSize;
      m.truncated[n] = true;
      m.addrLens[n] = msg.namelen;
      m.controlLens[n] = 0;
      ++n;
      continue;
    }
    // What was read so far is handed out; a real error shows again on the next call.
    if (error != WSAEWOULDBLOCK && n == 0) ec = std::error_code(error, std::system_category());
    break;
  }
  return n;
}

std::size_t RecvBatch::slots() const { return impl_->lengths.size(); }

std::span<const std::uint8_t> RecvBatch::data(std::size_t i) const {
  return {impl_->storage.data() + i * impl_->bufferSize, impl_->lengths[i]};
}

bool RecvBatch::truncated(std::size_t i) const { return impl_->truncated[i]; }

Endpoint RecvBatch::source(std::size_t i) const {
  Endpoint e;
  const auto len = static_cast<std::size_t>(impl_->addrLens[i]);
  if (len <= e.capacity()) {
    std::memcpy(e.data(), &impl_->addrs[i], len);
    e.resize(len);
  }
  return e;
}

Address RecvBatch::local(std::size_t i) const {
  const std::uint8_t* p = impl_->controls[i].bytes;
  const std::size_t len = impl_->controlLens[i];
  const bool dualStack = impl_->addrs[i].ss_family == AF_INET6;
  std::size_t at = 0;
  while (at + sizeof(WSACMSGHDR) <= len) {
    WSACMSGHDR c;
    std::memcpy(&c, p + at, sizeof c);
    if (c.cmsg_len < sizeof c || at + c.cmsg_len > len) break;
    const std::uint8_t* data = p + at + WSA_CMSGDATA_ALIGN(sizeof(WSACMSGHDR));
    if (c.cmsg_level == IPPROTO_IPV6 && c.cmsg_type == IPV6_PKTINFO) {
      IN6_PKTINFO info;
      std::memcpy(&info, data, sizeof info);
      return fromIn6(info.ipi6_addr, info.ipi6_ifindex);
    }
    if (c.cmsg_level == IPPROTO_IP && c.cmsg_type == IP_PKTINFO) {
      IN_PKTINFO info;
      std::memcpy(&info, data, sizeof info);
      return fromIn(info.ipi_addr, dualStack);
    }
    at += WSA_CMSGHDR_ALIGN(c.cmsg_len);
  }
  return {};
}

namespace {

// Fills control with the message that makes a copy to `to` leave from `from`; returns its length,
// 0 when the system is to choose.
ULONG sourceControl(const Endpoint& to, const Address& from, Control& control) {
  if (from.is_unspecified()) return 0;
  std::memset(control.bytes, 0, sizeof control.bytes);
  WSACMSGHDR c{};
  std::uint8_t* data = control.bytes + WSA_CMSGDATA_ALIGN(sizeof(WSACMSGHDR));
  const auto dest = to.address();
  // IPv4 destinations, mapped ones on a dual-stack socket included, take the IPv4 option.
  if (dest.is_v4() || dest.to_v6().is_v4_mapped()) {
    asio::ip::address_v4 v4;
    if (from.is_v4()) {
      v4 = from.to_v4();
    } else if (from.to_v6().is_v4_mapped()) {
      v4 = asio::ip::make_address_v4(asio::ip::v4_mapped, from.to_v6());
    } else {
      return 0;  // an IPv6 source cannot carry an IPv4 copy
    }
    IN_PKTINFO info{};
    const auto b = v4.to_bytes();
    std::memcpy(&info.ipi_addr, b.data(), b.size());
    c.cmsg_level = IPPROTO_IP;
    c.cmsg_type = IP_PKTINFO;
    c.cmsg_len = WSA_CMSG_LEN(sizeof info);
    std::memcpy(data, &info, sizeof info);
    std::memcpy(control.bytes, &c, sizeof c);
    return static_cast<ULONG>(WSA_CMSG_SPACE(sizeof info));
  }
  if (!from.is_v6()) return 0;
  const auto v6 = from.to_v6();
  IN6_PKTINFO info{};
  const auto b = v6.to_bytes();
  std::memcpy(&info.ipi6_addr, b.data(), b.size());
  info.ipi6_ifindex = v6.is_link_local() ? v6.scope_id() : 0;
  c.cmsg_level = IPPROTO_IPV6;
  c.cmsg_type = IPV6_PKTINFO;
  c.cmsg_len = WSA_CMSG_LEN(sizeof info);
  std::memcpy(data, &info, sizeof info);
  std::memcpy(control.bytes, &c, sizeof c);
  return static_cast<ULONG>(WSA_CMSG_SPACE(sizeof info));
}

}  // namespace

void sendCopies(Native fd, std::span<const Copy> copies) {
  Control control;
  for (const auto& c : copies) {
    WSABUF buf{static_cast<ULONG>(c.packet.size()), reinterpret_cast<CHAR*>(const_cast<std::uint8_t*>(c.packet.data()))};
    const auto& r = c.route;
    const ULONG controlLen = sourceControl(r.to, r.from, control);
    if (controlLen == 0) {
      ::sendto(fd, buf.buf, static_cast<int>(buf.len), 0, r.to.data(), static_cast<int>(r.to.size()));
      continue;
    }
    WSAMSG msg{};
    msg.name = const_cast<LPSOCKADDR>(r.to.data());
    msg.namelen = static_cast<INT>(r.to.size());
    msg.lpBuffers = &buf;
    msg.dwBufferCount = 1;
    msg.Control = {controlLen, reinterpret_cast<CHAR*>(control.bytes)};
    DWORD sent = 0;
    ::WSASendMsg(fd, &msg, 0, &sent, nullptr, nullptr);
  }
}

void sendToAll(Native fd, std::span<const std::uint8_t> packet, std::span<const Route> routes) {
  for (const auto& r : routes) {
    const Copy one{packet, r};
    sendCopies(fd, std::span<const Copy>(&one, 1));
  }
}

void sendNow(Native fd, std::span<const std::uint8_t> data, const Endpoint* to) {
  const auto* bytes = reinterpret_cast<const char*>(data.data());
  const int size = static_cast<int>(data.size());
  if (to) {
    ::sendto(fd, bytes, size, 0, to->data(), static_cast<int>(to->size()));
  } else {
    ::send(fd, bytes, size, 0);
  }
}

bool isTransient(const std::error_code& ec) {
  // Asio's operations report in a system category of Asio's own; the calls here in the standard one.
  if (ec.category() != asio::error::get_system_category() && ec.category() != std::system_category())
    return false;
  switch (ec.value()) {
    case WSAEWOULDBLOCK:
    case WSAEINTR:
    case WSAETIMEDOUT:
    case WSAECONNREFUSED:
    case WSAECONNRESET:
    case WSAENETRESET:
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
    case WSAEHOSTDOWN:
    case WSAENETDOWN:
    case WSAEMSGSIZE:
    // The same reports as completions of overlapped reads.
    case ERROR_PORT_UNREACHABLE:
    case ERROR_HOST_UNREACHABLE:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_CONNECTION_REFUSED:
    case ERROR_MORE_DATA:
      return true;
    default:
      return false;
  }
}

void disableResetReports(Native fd) {
  BOOL report = FALSE;
  DWORD returned = 0;
  ::WSAIoctl(fd, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
}

std::error_code bindDualStack(asio::ip::udp::socket& s, std::uint16_t port) {
  std::error_code ec;
  s.open(asio::ip::udp::v6(), ec);
  if (!ec) {
    s.set_option(asio::ip::v6_only(false), ec);
    if (!ec) s.bind(Endpoint(asio::ip::address_v6::any(), port), ec);
    if (!ec) return {};
    std::error_code ignored;
    s.close(ignored);
    if (ec.value() != WSAEADDRNOTAVAIL) return ec;
  } else if (ec.value() != WSAEAFNOSUPPORT && ec.value() != WSAEPROTONOSUPPORT) {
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

// Windows lets no two sockets share a UDP address the way the server needs (each datagram to one
// of them), so a server there reads its port with one socket and its first thread.
std::error_code allowSharing(asio::ip::udp::socket&) { return std::make_error_code(std::errc::operation_not_supported); }

std::error_code bindShared(asio::ip::udp::socket&, const asio::ip::udp::socket&) {
  return std::make_error_code(std::errc::operation_not_supported);
}

std::error_code steerBySessionId(Native, unsigned) { return std::make_error_code(std::errc::operation_not_supported); }

unsigned usableCores() {
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned n = 0;
    for (; process; process &= process - 1) ++n;
    return n;
  }
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

namespace {

HANDLE stopEvent() {
  static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

// Runs on a thread the system starts for the event. Ctrl+C and Ctrl+Break stand for SIGINT; the
// console closing, the user logging off and shutdown stand for SIGTERM.
BOOL WINAPI onConsoleControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      ::SetEvent(stopEvent());
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      ::SetEvent(stopEvent());
      // Returning would let the system end the process at once; holding this thread gives the
      // main task its few seconds to close and exit with status 0, which ends this thread too.
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

void writeAll(DWORD which, std::string_view text) {
  const HANDLE h = ::GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  while (!text.empty()) {
    DWORD written = 0;
    if (!::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

}  // namespace

void blockStopSignals() {
  stopEvent();
  ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

void waitStopSignal() { ::WaitForSingleObject(stopEvent(), INFINITE); }

std::vector<std::string> arguments(int, char**) {
  std::vector<std::string> out;
  int count = 0;
  wchar_t** list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!list) return out;
  for (int i = 1; i < count; ++i) {
    const int units = static_cast<int>(std::wcslen(list[i]));
    std::string utf8(static_cast<std::size_t>(
                         ::WideCharToMultiByte(CP_UTF8, 0, list[i], units, nullptr, 0, nullptr, nullptr)),
                     '\0');
    if (!utf8.empty())
      ::WideCharToMultiByte(CP_UTF8, 0, list[i], units, utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr);
    out.push_back(std::move(utf8));
  }
  ::LocalFree(list);
  return out;
}

void writeStdout(std::string_view text) { writeAll(STD_OUTPUT_HANDLE, text); }
void writeStderr(std::string_view text) { writeAll(STD_ERROR_HANDLE, text); }

// Winsock sockets are not bounded by a descriptor limit, nor kept in a table that grows.
void raiseDescriptorLimit() {}
void reserveDescriptors(std::size_t) {}

}  // namespace velmor::relay::platform
