// The server side of sockets, for the loopback test server, vxt-server and
// the tests: the client programs do not carry it.
//
// Error convention: as in socket.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/socket.h"
#if !defined(_WIN32)
// Not on Windows, where its error names meet the system's macros.
#include "platform/directory.h"
#endif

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

#if !defined(_WIN32)

// What the first byte of a connection is, looked at without taking it
// (MSG_PEEK): the byte, the peer's close before any byte, a failure
// (sock_errno() tells why), or nothing within limit_ms. POSIX only, as the
// server that asks is.
struct FirstByte {
    enum class End { byte, closed, failed, timed_out };
    End end = End::failed;
    std::uint8_t byte = 0;
};
FirstByte peek_first_byte(const Socket& socket, int limit_ms);

// The bytes an unprivileged writer may still fill on the directory's file
// system (f_bavail times f_frsize); none when the system cannot tell.
std::optional<std::uint64_t> free_space(const Directory& directory);

// The address and port of a connected socket's peer; none on failure.
struct PeerAddress {
    Ipv4Address address = UNKNOWN_ADDRESS;
    std::uint16_t port = 0;
};
std::optional<PeerAddress> peer_address(const Socket& socket);
#endif

}  // namespace platform
