// The server side of sockets on POSIX: for the test server and the tests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>

#include "platform/server_socket.h"
#include "platform/socket_detail.h"

namespace platform {

using detail::make_address;
using detail::note_result;

// Sets up the listening side of IPv4 stream sockets and parses strict dotted addresses. The Socket
// from listen_on is what accept_connection waits on; both pass their system results through
// note_result and return an invalid Socket on failure. The parsed address is turned from network
// to host byte order, so its first number is the most significant byte.
std::optional<Ipv4Address> strict_dotted_address(std::string_view text) {
    // inet_pton needs a terminating zero, which a string_view does not promise.
    const std::string copy(text);
    in_addr parsed{};
    if (::inet_pton(AF_INET, copy.c_str(), &parsed) != 1) {
        return std::nullopt;
    }
    return ntohl(parsed.s_addr);
}

void set_idle_limit(const Socket& socket, int limit_ms) {
    // 1500 ms becomes 1 s and 500000 us; 0 means no limit at all.
    const timeval limit{limit_ms / 1000, (limit_ms % 1000) * 1000};
    ::setsockopt(socket.descriptor(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket.descriptor(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

Socket listen_on(Ipv4Address address, std::uint16_t port) {
    Socket listener = create_stream_socket();
    if (!listener.valid()) {
        return listener;
    }
    // Lets a restarted server bind its port while old connections linger in TIME_WAIT.
    const int reuse = 1;
    ::setsockopt(listener.descriptor(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    const sockaddr_in local = make_address(address, port);
    if (note_result(::bind(listener.descriptor(), reinterpret_cast<const sockaddr*>(&local),
                           sizeof local)) < 0 ||
        note_result(::listen(listener.descriptor(), 64)) < 0) {
        return Socket();
    }
    return listener;
}

Socket accept_connection(const Socket& listener) {
    int descriptor;
    do {
        descriptor = ::accept(listener.descriptor(), nullptr, nullptr);
    } while (descriptor < 0 && errno == EINTR);
    note_result(descriptor);
    // accept's -1 equals INVALID_SOCKET_HANDLE, so a failure becomes an invalid Socket.
    return Socket(descriptor);
}

void reset_connection(Socket& socket) {
    // Lingering for zero seconds makes close drop unsent data and send a reset; it must be set
    // before the close.
    const linger abort_on_close{1, 0};
    ::setsockopt(socket.descriptor(), SOL_SOCKET, SO_LINGER, &abort_on_close,
                 sizeof abort_on_close);
    socket.close();
}

}  // namespace platform
