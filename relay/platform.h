// Everything the relay needs from the operating system beyond Asio: batched datagram I/O,
// non-blocking sends, signals, standard output, descriptor limits. One implementation per
// system: platform_posix.cpp and platform_win.cpp.
#pragma once

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio/ip/udp.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace velmor::relay::platform {

using Endpoint = asio::ip::udp::endpoint;
using Address = asio::ip::address;
using Native = asio::ip::udp::socket::native_handle_type;

// Asks the system to tell RecvBatch the local address each datagram was sent to (IP_PKTINFO,
// IPV6_RECVPKTINFO), so that a socket bound to the wildcard address can answer from it.
std::error_code enableLocalAddress(asio::ip::udp::socket& s);

// Receive slots for one batch; buffers are allocated once and reused.
class RecvBatch {
 public:
  RecvBatch(std::size_t slots, std::size_t bufferSize);
  ~RecvBatch();
  RecvBatch(const RecvBatch&) = delete;
  RecvBatch& operator=(const RecvBatch&) = delete;

  // Reads as many waiting datagrams as fit without blocking. Returns how many were read; 0 with
  // ec empty means nothing was waiting.
  std::size_t receive(Native fd, std::error_code& ec);
  std::size_t slots() const;

  std::span<const std::uint8_t> data(std::size_t i) const;
  // Cut short because it did not fit the buffer.
  bool truncated(std::size_t i) const;
  Endpoint source(std::size_t i) const;
  // The address the datagram was sent to, in the socket's family (IPv4-mapped on a dual-stack
  // socket); unspecified unless enableLocalAddress was called for the socket. An IPv6 link-local
  // address carries the interface as its scope id.
  Address local(std::size_t i) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One copy of a packet: where it goes and the local address it leaves from. An unspecified from
// leaves the choice to the system.
struct Route {
  Endpoint to;
  Address from;
};

// Sends one packet along every route without waiting: a copy that cannot leave at once (full
// send buffer, unreachable route, any error) is dropped and the next one is tried. Destinations
// must be of the socket's address family.
void sendToAll(Native fd, std::span<const std::uint8_t> packet, std::span<const Route> routes);

// One packet along one route.
struct Copy {
  std::span<const std::uint8_t> packet;
  Route route;
};
// Sends every copy from one socket without waiting, in as few calls as the system allows, each as
// sendToAll sends one.
void sendCopies(Native fd, std::span<const Copy> copies);

// One non-blocking datagram write; errors are ignored, save that an ICMP error left over from an
// earlier datagram does not cost this one. to == nullptr writes to the connected peer.
void sendNow(Native fd, std::span<const std::uint8_t> data, const Endpoint* to);

// True for receive errors that are no reason to stop reading (time-outs, interrupted calls,
// ICMP reports surfacing on a connected socket), whichever error category reports them.
bool isTransient(const std::error_code& ec);

// Keeps ICMP unreachable answers from failing later receives on a UDP socket: Windows reports
// them as connection resets on any socket unless told not to. Call on every socket after opening it.
void disableResetReports(Native fd);

// Opens s bound to the wildcard address of both families (IPv6 with IPv6-only off) and the port,
// or to 0.0.0.0 where the system has no IPv6.
std::error_code bindDualStack(asio::ip::udp::socket& s, std::uint16_t port);

// Lets further sockets of this process bind s's address and share its datagrams. Set after s is
// bound, so that binding s still fails on an address in use (and port 0 gets a port of its own).
// std::errc::operation_not_supported where the system cannot share one (Windows).
std::error_code allowSharing(asio::ip::udp::socket& s);
// Opens s as a socket that joins the sharing of like's address (see allowSharing), with like's
// family and IPv6-only setting.
std::error_code bindShared(asio::ip::udp::socket& s, const asio::ip::udp::socket& like);
// Makes the system hand each datagram that reaches the sockets sharing s's address to the socket
// that steeringIndex names for the datagram's first bytes (sockets count from 0 in the order they
// were bound). Call once all groupSize sockets are bound.
std::error_code steerBySessionId(Native fd, unsigned groupSize);
// The socket that steerBySessionId picks: the first four bytes read most significant first,
// modulo the group's size.
inline unsigned steeringIndex(const std::uint8_t* first4, unsigned groupSize) {
  const std::uint32_t v = std::uint32_t{first4[0]} << 24 | std::uint32_t{first4[1]} << 16 |
                          std::uint32_t{first4[2]} << 8 | std::uint32_t{first4[3]};
  return v % groupSize;
}

// The cores this process may run on.
unsigned usableCores();

// Stops the interrupt and termination signals from killing the process, so that waitStopSignal
// can take them. Call before any thread is started, and only once the program has nothing left
// to do before it can stop cleanly: until then the signals end it at once.
void blockStopSignals();
void waitStopSignal();

// The program's arguments after its own name, as UTF-8. Windows hands argv over in the ANSI code
// page, which cannot hold every path (a user name in Persian in the temporary folder's, say), so
// there the process's own UTF-16 command line is split instead.
std::vector<std::string> arguments(int argc, char** argv);

// One unbuffered write of the whole text.
void writeStdout(std::string_view text);
void writeStderr(std::string_view text);

// Each session holds a socket; lift the soft descriptor limit to the hard one.
void raiseDescriptorLimit();
// Grows the process's descriptor table to hold count descriptors now, before any thread starts:
// growing it later, with threads running, stalls the process for tens of milliseconds each time
// its size doubles, which a burst of new sessions would pay for.
void reserveDescriptors(std::size_t count);

}  // namespace velmor::relay::platform
