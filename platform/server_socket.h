// The server side of sockets, for the loopback test server and the tests
// only: the client programs do not carry it.
//
// Error convention: as in socket.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/socket.h"

namespace platform {

// Exactly four dotted decimal numbers of 0 to 255 and nothing else; none otherwise.
std::optional<Ipv4Address> strict_dotted_address(std::string_view text);

// A socket listening on address:port; not valid() on failure.
[[nodiscard]] Socket listen_on(Ipv4Address address, std::uint16_t port);
[[nodiscard]] Socket accept_connection(const Socket& listener);

// Makes a send or receive that waits longer than limit_ms fail.
void set_idle_limit(const Socket& socket, int limit_ms);

// Closes with a reset, so that the peer's next receive fails.
void reset_connection(Socket& socket);

// The port a bound socket has; none on failure.
std::optional<std::uint16_t> local_port(const Socket& socket);

// Asks for send and receive buffers of this many bytes.
void set_buffer_sizes(const Socket& socket, int bytes);

// Two connected ends of a stream (a local socket pair where the system has
// one, else a loopback TCP connection); both invalid on failure.
struct ConnectedPair {
    Socket near_end;
    Socket far_end;
};
ConnectedPair connected_pair();

}  // namespace platform
