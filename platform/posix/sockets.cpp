// Sockets and name resolution on POSIX.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/detail/stream_detail.h"
#include "platform/full_io.h"
#include "platform/posix/ignore_signal.h"
#include "platform/posix/socket_detail.h"
#include "platform/socket.h"
#include "platform/socket_errors.h"

namespace platform {
namespace {

// Creates, connects, reads, writes and closes TCP sockets, and remembers for each thread how its
// last recorded call ended. Results go through note_result, which saves errno before later calls
// can change it; sock_errno() gives it translated, socket_system_errno() as it is. A recorded
// success stores 0, so ask right after the failure and on the same thread.
thread_local int last_socket_errno = 0;

}  // namespace

namespace detail {

long note_result(long result) {
    // errno means something only after a failure; a successful call may leave an old value in it.
    last_socket_errno = result < 0 ? errno : 0;
    return result;
}

void note_error(int error) {
    last_socket_errno = error;
}

}  // namespace detail

using detail::fd_of;
using detail::make_address;
using detail::note_result;

void Socket::close() {
    if (valid()) {
        ::close(static_cast<int>(descriptor_));
        // A second close then does nothing, rather than closing a descriptor that has since been
        // given the same number.
        descriptor_ = INVALID_SOCKET_HANDLE;
    }
}

int sock_init() {
    // A peer that closes early must give a send error, not end the process.
    detail::ignore_signal(SIGPIPE);
    last_socket_errno = 0;
    return 0;
}

Socket create_stream_socket() {
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    note_result(descriptor);
    return Socket(descriptor < 0 ? INVALID_SOCKET_HANDLE : descriptor);
}

int connect_socket(const Socket& socket, Ipv4Address address, std::uint16_t port) {
    const sockaddr_in server = make_address(address, port);
    // Never repeated after EINTR: the attempt goes on without us, and the
    // signal that broke it in is the user's word to stop.
    const long result =
        ::connect(fd_of(socket), reinterpret_cast<const sockaddr*>(&server), sizeof server);
    // An interrupted attempt returns -1 too, with EINTR recorded, so the caller can tell it from a
    // refusal.
    return note_result(result) < 0 ? -1 : 0;
}

long send_some(const Socket& socket, std::span<const std::uint8_t> bytes) {
    long result;
    do {
        // May take fewer bytes than given, so the caller must send the rest. MSG_NOSIGNAL turns a
        // closed peer into EPIPE without relying on sock_init().
        result = ::send(fd_of(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    } while (result < 0 && errno == EINTR);
    return note_result(result);
}

long receive_some(const Socket& socket, std::span<std::uint8_t> buffer) {
    long result;
    do {
        result = ::recv(fd_of(socket), buffer.data(), buffer.size(), 0);
    } while (result < 0 && errno == EINTR);
    // 0 means the peer has finished sending, or that the buffer was empty.
    return note_result(result);
}

int sock_errno() {
    return socket_error_number(last_socket_errno);
}

int socket_system_errno() {
    return last_socket_errno;
}

int local_host_name(std::span<char> buffer) {
    if (buffer.empty()) {
        // back() below needs at least one char. No error is recorded here.
        return -1;
    }
    const long result = note_result(::gethostname(buffer.data(), buffer.size()));
    // A name that was cut short may come without its terminator.
    buffer.back() = '\0';
    return result < 0 ? -1 : 0;
}

bool wait_readable(const Socket& socket, int timeout_ms) {
    pollfd entry{fd_of(socket), POLLIN, 0};
    // An error or hangup also counts as readable, since a receive would then return at once. A
    // timeout, a signal and a failed poll all give false.
    return ::poll(&entry, 1, timeout_ms) > 0;
}

long discard_some(const Socket& socket, std::size_t most) {
    long result;
    do {
        // On a TCP socket MSG_TRUNC drops the bytes instead of copying them.
        result = ::recv(fd_of(socket), nullptr, most, MSG_TRUNC);
    } while (result < 0 && errno == EINTR);
    return note_result(result);
}

int shutdown_sending(const Socket& socket) {
    // The peer sees the end of the stream, while this side can still receive.
    return note_result(::shutdown(fd_of(socket), SHUT_WR)) < 0 ? -1 : 0;
}

void hold_partial_segments(const Socket& socket, bool on) {
    // While on, the kernel holds back segments that are not full; turning it off sends what is
    // left.
    const int value = on ? 1 : 0;
    ::setsockopt(fd_of(socket), IPPROTO_TCP, TCP_CORK, &value, sizeof value);
}

StreamResult send_file_range(const Socket& socket, const SourceFile& source, std::uint64_t offset,
                             std::size_t count, std::span<std::uint8_t> buffer) {
    StreamResult result;
    while (result.sent < count) {
        // Worked out afresh each round: with offset 100 and 40 bytes sent, the next round starts
        // at 140. sendfile moves this local copy, not the file's own position.
        off_t position = static_cast<off_t>(offset + result.sent);
        const long sent =
            ::sendfile(fd_of(socket), source.fd.get(), &position, count - result.sent);
        if (sent > 0) {
            result.sent += static_cast<std::size_t>(sent);
            continue;
        }
        // The file ended before count bytes, as when it shrank after its size was read.
        if (sent == 0) {
            result.end = StreamEnd::source_ended;
            return result;
        }
        if (errno == EINTR) {
            continue;
        }
        // This file cannot go straight to a socket: copy it through the buffer.
        if ((errno == EINVAL || errno == ENOSYS) && !buffer.empty()) {
            // result goes along with the bytes already sent counted in it. Without a buffer, the
            // same errors end as send_failed.
            return detail::copy_file_range_through(socket, source, offset, count, buffer, result);
        }
        // Taken as a failure to read the file, so it is not recorded as a socket error.
        if (errno == EIO) {
            result.end = StreamEnd::source_failed;
            return result;
        }
        note_result(-1);
        result.end = StreamEnd::send_failed;
        return result;
    }
    // Reached once count bytes are sent, or at once when count is 0; end keeps its initial value.
    return result;
}

}  // namespace platform
