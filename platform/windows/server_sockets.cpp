// The server side of sockets on Windows: for the test server and the tests.
#include <optional>
#include <string>

#include "platform/server_socket.h"
#include "platform/windows/socket_detail.h"

namespace platform {

using detail::handle_of;
using detail::make_address;
using detail::note_result;
using detail::to_handle;

// Opens listening TCP sockets, accepts connections on them, and limits, sizes or aborts them.
// Winsock must have been started by sock_init, which connected_pair calls for itself. Creating,
// binding, listening, accepting and asking for the port record their outcome through note_result,
// for sock_errno to report; the option calls leave that record alone.
void set_idle_limit(const Socket& socket, int limit_ms) {
    // Winsock takes these limits as a DWORD of milliseconds, not as a timeval; 0 means no limit.
    const DWORD limit = static_cast<DWORD>(limit_ms);
    const auto* value = reinterpret_cast<const char*>(&limit);
    ::setsockopt(handle_of(socket), SOL_SOCKET, SO_RCVTIMEO, value, sizeof limit);
    ::setsockopt(handle_of(socket), SOL_SOCKET, SO_SNDTIMEO, value, sizeof limit);
}

Socket listen_on(Ipv4Address address, std::uint16_t port) {
    Socket listener = create_stream_socket();
    if (!listener.valid()) {
        return listener;
    }
    // Here a port in use may be taken over unless it is asked to be exclusive.
    const BOOL exclusive = TRUE;
    ::setsockopt(handle_of(listener), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    const sockaddr_in local = make_address(address, port);
    // A failed bind skips listen, so the error noted is bind's own. Port 0 lets the system choose
    // one, which local_port then tells.
    if (note_result(::bind(handle_of(listener), reinterpret_cast<const sockaddr*>(&local),
                           sizeof local)) < 0 ||
        note_result(::listen(handle_of(listener), 64)) < 0) {
        return Socket();
    }
    return listener;
}

Socket accept_connection(const Socket& listener) {
    const SOCKET accepted = ::accept(handle_of(listener), nullptr, nullptr);
    note_result(accepted == INVALID_SOCKET ? -1 : 0);
    return Socket(to_handle(accepted));
}

void reset_connection(Socket& socket) {
    // Lingering switched on with zero seconds makes the close drop unsent data and reset the
    // connection, instead of ending it in order.
    const linger abort_on_close{1, 0};
    ::setsockopt(handle_of(socket), SOL_SOCKET, SO_LINGER,
                 reinterpret_cast<const char*>(&abort_on_close), sizeof abort_on_close);
    socket.close();
}

std::optional<std::uint16_t> local_port(const Socket& socket) {
    sockaddr_in bound{};
    int length = sizeof bound;
    if (note_result(
            ::getsockname(handle_of(socket), reinterpret_cast<sockaddr*>(&bound), &length)) < 0) {
        return std::nullopt;
    }
    // The port comes in network byte order: 80 is stored as the bytes 0x00 0x50.
    return ntohs(bound.sin_port);
}

void set_buffer_sizes(const Socket& socket, int bytes) {
    const auto* value = reinterpret_cast<const char*>(&bytes);
    ::setsockopt(handle_of(socket), SOL_SOCKET, SO_SNDBUF, value, sizeof bytes);
    ::setsockopt(handle_of(socket), SOL_SOCKET, SO_RCVBUF, value, sizeof bytes);
}

// There is no local socket pair here: a loopback connection stands in.
ConnectedPair connected_pair() {
    constexpr Ipv4Address LOOPBACK = 0x7F000001u;
    if (sock_init() != 0) {
        return {};
    }
    const Socket listener = listen_on(LOOPBACK, 0);
    const std::optional<std::uint16_t> port =
        listener.valid() ? local_port(listener) : std::nullopt;
    if (!port) {
        return {};
    }
    ConnectedPair pair;
    pair.near_end = create_stream_socket();
    // One thread can do both ends: the listener's queue completes the connection before
    // accept_connection is called.
    if (!pair.near_end.valid() || connect_socket(pair.near_end, LOOPBACK, *port) != 0) {
        return {};
    }
    pair.far_end = accept_connection(listener);
    if (!pair.far_end.valid()) {
        return {};
    }
    return pair;
}

}  // namespace platform
