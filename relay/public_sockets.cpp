#include "relay/public_sockets.h"

#include "relay/platform.h"

namespace velmor::relay {

std::error_code openPublicSockets(Server& server, std::string_view listenText, const Server::Endpoint& address,
                                  std::vector<asio::ip::udp::socket>& out, std::error_code* unsteered) {
  out.clear();
  if (unsteered) unsteered->clear();
  asio::ip::udp::socket first(server.context(0));
  std::error_code ec;
  // White space around the text does not count, as it does not for resolveUdp.
  const std::string_view listenAddress = trimSpace(listenText);
  if (listenAddress.empty() || listenAddress.front() == ':') {
    ec = platform::bindDualStack(first, address.port());
  } else {
    first.open(address.protocol(), ec);
    if (!ec) first.bind(address, ec);
  }
  if (ec) return ec;
  // The first socket is bound alone, so an address in use is refused as before; the others then
  // join it on the port it got. Where the system cannot share the port, the first socket is the
  // only one: its thread hands each datagram to its session's thread.
  const bool share = server.threads() > 1 && !(ec = platform::allowSharing(first));
  if (ec && ec != std::errc::operation_not_supported) return ec;
  if (ec && unsteered) *unsteered = ec;
  out.push_back(std::move(first));
  for (unsigned i = 1; share && i < server.threads(); ++i) {
    asio::ip::udp::socket s(server.context(i));
    if ((ec = platform::bindShared(s, out.front()))) {
      out.clear();
      return ec;
    }
    out.push_back(std::move(s));
  }
  // Without steering the server still hands each datagram to its session's thread itself, at
  // the cost of a copy; so a system that refuses it is served all the same.
  if (out.size() > 1) {
    ec = platform::steerBySessionId(out.front().native_handle(), static_cast<unsigned>(out.size()));
    if (ec && unsteered) *unsteered = ec;
  }
  constexpr int kBuffer = 4 * 1024 * 1024;
  for (auto& s : out) {
    // The outcome of these settings is not acted on.
    s.set_option(asio::socket_base::receive_buffer_size(kBuffer), ec);
    s.set_option(asio::socket_base::send_buffer_size(kBuffer), ec);
  }
  return {};
}

std::string unsteeredWarning(const std::error_code& reason) {
  return "warning: datagrams are not steered to the threads that own their sessions (" + reason.message() +
         "): each one that reaches another thread is handed over with a copy of it, which costs CPU, and is "
         "dropped when that thread's queue of " +
         std::to_string(Handover::kCapacity) + " is full\n";
}

}  // namespace velmor::relay
