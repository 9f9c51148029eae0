// The server side of sockets on POSIX: for the test server and the tests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <string>

#include "platform/posix/socket_detail.h"
#include "platform/server_socket.h"

namespace platform {

using detail::fd_of;
using detail::make_address;
using detail::note_result;

// Opens listeners, accepts connections, and lets the caller shape or inspect a socket. A listener
// from listen_on goes to accept_connection, and local_port reads back the port the system chose
// when port 0 was asked for. Calls that report failure through sockets pass their result to
// note_result, which keeps the error for sock_errno() on the same thread; the option setters
// ignore theirs.
void set_idle_limit(const Socket& socket, int limit_ms) {
    // tv_usec must stay below a million, so 1500 ms becomes 1 s and 500000 us. A limit of 0 means
    // no timeout at all.
    const timeval limit{limit_ms / 1000, static_cast<suseconds_t>(limit_ms % 1000) * 1000};
    ::setsockopt(fd_of(socket), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd_of(socket), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

Socket listen_on(Ipv4Address address, std::uint16_t port) {
    Socket listener = create_stream_socket();
    if (!listener.valid()) {
        return listener;
    }
    // Must be set before bind: it lets a restarted server take the port while old connections are
    // still in TIME_WAIT.
    const int reuse = 1;
    ::setsockopt(fd_of(listener), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    const sockaddr_in local = make_address(address, port);
    // When bind fails, listen is not tried, so the error recorded is that of the call that failed.
    if (note_result(
            ::bind(fd_of(listener), reinterpret_cast<const sockaddr*>(&local), sizeof local)) < 0 ||
        note_result(::listen(fd_of(listener), 64)) < 0) {
        return Socket();
    }
    return listener;
}

Socket accept_connection(const Socket& listener) {
    int descriptor;
    do {
        descriptor = ::accept4(fd_of(listener), nullptr, nullptr, SOCK_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    note_result(descriptor);
    return Socket(descriptor < 0 ? INVALID_SOCKET_HANDLE : descriptor);
}

void reset_connection(Socket& socket) {
    // Lingering for zero seconds makes close drop unsent data and send a reset instead of an
    // orderly end.
    const linger abort_on_close{1, 0};
    ::setsockopt(fd_of(socket), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    socket.close();
}

std::optional<std::uint16_t> local_port(const Socket& socket) {
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (note_result(::getsockname(fd_of(socket), reinterpret_cast<sockaddr*>(&bound), &length)) <
        0) {
        return std::nullopt;
    }
    return ntohs(bound.sin_port);
}

void set_buffer_sizes(const Socket& socket, int bytes) {
    ::setsockopt(fd_of(socket), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    ::setsockopt(fd_of(socket), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

ConnectedPair connected_pair() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
        // errno is still the one socketpair set, and the -1 makes note_result save it.
        note_result(-1);
        return {};
    }
    return ConnectedPair{Socket(ends[0]), Socket(ends[1])};
}

FirstByte peek_first_byte(const Socket& socket, int limit_ms) {
    FirstByte first;
    pollfd watched{fd_of(socket), POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&watched, 1, limit_ms);
    } while (ready < 0 && errno == EINTR);
    // A timeout gives 0, which is recorded as no error, so only the end value tells it from
    // success.
    if (note_result(ready) <= 0) {
        first.end = ready == 0 ? FirstByte::End::timed_out : FirstByte::End::failed;
        return first;
    }
    long got;
    do {
        // MSG_PEEK leaves the byte queued, so the next real read still gets it.
        got = ::recv(fd_of(socket), &first.byte, 1, MSG_PEEK);
    } while (got < 0 && errno == EINTR);
    note_result(got);
    first.end = got > 0    ? FirstByte::End::byte
                : got == 0 ? FirstByte::End::closed
                           : FirstByte::End::failed;
    return first;
}

std::optional<std::uint64_t> free_space(const Directory& directory) {
    struct statvfs facts {};
    if (!directory.fd.valid() || ::fstatvfs(directory.fd.get(), &facts) != 0) {
        return std::nullopt;
    }
    // Widened before multiplying, to count in 64 bits: 1000 blocks of 4096 give 4096000 bytes.
    // f_bavail leaves out blocks reserved for root.
    return static_cast<std::uint64_t>(facts.f_bavail) * facts.f_frsize;
}

std::optional<PeerAddress> peer_address(const Socket& socket) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    // An end of connected_pair() has a peer but no IPv4 address: the family check gives nullopt,
    // with no error recorded.
    if (note_result(::getpeername(fd_of(socket), reinterpret_cast<sockaddr*>(&peer), &length)) <
            0 ||
        peer.sin_family != AF_INET) {
        return std::nullopt;
    }
    return PeerAddress{ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port)};
}

}  // namespace platform
