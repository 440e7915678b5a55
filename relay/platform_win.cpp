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
};

RecvBatch::RecvBatch(std::size_t slots, std::size_t bufferSize) : impl_(std::make_unique<Impl>()) {
  auto& m = *impl_;
  m.bufferSize = bufferSize;
  m.storage.resize(slots * bufferSize);
  m.addrs.resize(slots);
  m.addrLens.resize(slots);
  m.lengths.resize(slots);
  m.truncated.resize(slots);
}

RecvBatch::~RecvBatch() = default;

std::size_t RecvBatch::receive(Native fd, std::error_code& ec) {
  ec.clear();
  auto& m = *impl_;
  std::size_t n = 0;
  while (n < m.lengths.size()) {
    m.addrLens[n] = sizeof(sockaddr_storage);
    const int got = ::recvfrom(fd, reinterpret_cast<char*>(m.storage.data() + n * m.bufferSize),
                               static_cast<int>(m.bufferSize), 0, reinterpret_cast<sockaddr*>(&m.addrs[n]),
                               &m.addrLens[n]);
    if (got >= 0) {
      m.lengths[n] = static_cast<std::size_t>(got);
      m.truncated[n] = false;
      ++n;
      continue;
    }
    const int error = ::WSAGetLastError();
    if (error == WSAEMSGSIZE) {  // the datagram is gone, cut to the buffer
      m.lengths[n] = m.bufferSize;
      m.truncated[n] = true;
      ++n;
      continue;
    }
    // What was read so far is handed out; a real error shows again on the next call.
    if (error != WSAEWOULDBLOCK && n == 0) ec = std::error_code(error, std::system_category());
    break;
  }
  return n;
}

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

void sendToAll(Native fd, std::span<const std::uint8_t> packet, std::span<const Endpoint> destinations) {
  for (const auto& to : destinations)
    ::sendto(fd, reinterpret_cast<const char*>(packet.data()), static_cast<int>(packet.size()), 0, to.data(),
             static_cast<int>(to.size()));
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

// Winsock sockets are not bounded by a descriptor limit.
void raiseDescriptorLimit() {}

}  // namespace velmor::relay::platform
