// The relay server's public sockets: one per server thread, all on one address.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "relay/server.h"

namespace velmor::relay {

// Opens and binds one public socket per thread of server, socket i on context(i), with 4 MiB
// receive and send buffers. With more than one thread the sockets share the address and the
// system hands each datagram to the socket of the thread that owns its session, so that a
// session's paths do not spread over threads. listenText is the -listen text and address what it
// resolved to: a bare ":port" means every interface of both families. Where the system will not
// steer (it cannot share the port, or refuses the steering), unsteered gets the reason: the server
// then hands datagrams between its threads itself.
std::error_code openPublicSockets(Server& server, std::string_view listenText, const Server::Endpoint& address,
                                  std::vector<asio::ip::udp::socket>& out, std::error_code* unsteered = nullptr);

// The line a server prints at start-up when its datagrams are not steered, with the reason.
std::string unsteeredWarning(const std::error_code& reason);

}  // namespace velmor::relay
