// Messages with descriptors between the server's processes on POSIX.
#include "platform/descriptor_passing.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/socket_detail.h"

namespace platform {

using detail::fd_of;

// Carries byte messages, with open descriptors attached as SCM_RIGHTS control data, over a
// connected pair of local sockets. The sender packs the bytes and the descriptor numbers into one
// sendmsg call, and the receiver waits with poll, reads once and hands each descriptor on as an
// Fd. No state is kept between calls. An empty message is refused on sending, which lets the
// receiver take a read of zero bytes without descriptors as the end of the connection.
LocalPair local_pair(LocalKind kind) {
    const int type = kind == LocalKind::packets ? SOCK_SEQPACKET : SOCK_STREAM;
    int ends[2];
    if (::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends) != 0) {
        return {};
    }
    return LocalPair{Socket(ends[0]), Socket(ends[1])};
}

namespace {

// Room for MAX_MESSAGE_FDS descriptors' control message, aligned as one.
union ControlSpace {
    char bytes[CMSG_SPACE(sizeof(int) * MAX_MESSAGE_FDS)];
    cmsghdr align;
};

// Every descriptor a received message's control part holds, taken into fds.
void take_descriptors(msghdr& message, std::vector<Fd>& fds) {
    for (cmsghdr* control = CMSG_FIRSTHDR(&message); control != nullptr;
         control = CMSG_NXTHDR(&message, control)) {
        if (control->cmsg_level != SOL_SOCKET || control->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        // cmsg_len counts the header too: for two 4-byte descriptors it is CMSG_LEN(0) + 8, which
        // gives 2.
        const std::size_t count = (control->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        const unsigned char* data = CMSG_DATA(control);
        for (std::size_t i = 0; i < count; ++i) {
            int descriptor;
            // Copied bytewise because the control data need not be aligned for an int.
            std::memcpy(&descriptor, data + i * sizeof(int), sizeof descriptor);
            fds.emplace_back(descriptor);
        }
    }
}

}  // namespace

// True only when the whole message went out in one call; a short count on a stream is a failure
// too, and the rest is not sent.
bool send_message(const Socket& socket, std::span<const std::uint8_t> bytes,
                  std::span<const int> fds) {
    if (bytes.empty() || bytes.size() > MAX_MESSAGE_BYTES || fds.size() > MAX_MESSAGE_FDS) {
        return false;
    }
    iovec part{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    ControlSpace space{};
    if (!fds.empty()) {
        message.msg_control = space.bytes;
        // Must be set before CMSG_FIRSTHDR, which gives null when the length has no room for a
        // header. CMSG_SPACE includes the padding at the end, the cmsg_len below does not.
        message.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr* control = CMSG_FIRSTHDR(&message);
        control->cmsg_level = SOL_SOCKET;
        control->cmsg_type = SCM_RIGHTS;
        control->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(control), fds.data(), sizeof(int) * fds.size());
    }
    ssize_t sent;
    do {
        sent = ::sendmsg(fd_of(socket), &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(bytes.size());
}

// A negative limit_ms waits without end. A hang-up also ends the poll, and recvmsg then tells what
// happened.
ReceivedMessage receive_message(const Socket& socket, std::span<std::uint8_t> buffer, int max_fds,
                                int limit_ms) {
    ReceivedMessage received;
    if (max_fds < 0 || max_fds > MAX_MESSAGE_FDS || buffer.empty()) {
        received.error = EINVAL;
        return received;
    }
    pollfd watched{fd_of(socket), POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&watched, 1, limit_ms < 0 ? -1 : limit_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        received.error = errno;
        return received;
    }
    if (ready == 0) {
        received.end = ReceiveEnd::timed_out;
        return received;
    }
    iovec part{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // Room for max_fds (the alignment may leave room for one more, counted
    // below); the system closes any beyond the room and says so with
    // MSG_CTRUNC.
    ControlSpace space{};
    message.msg_control = space.bytes;
    message.msg_controllen = CMSG_SPACE(sizeof(int) * static_cast<std::size_t>(max_fds));
    ssize_t got;
    do {
        // The flag marks the descriptors close-on-exec as they arrive, leaving no moment in which
        // another thread's exec could inherit them.
        got = ::recvmsg(fd_of(socket), &message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        received.error = errno;
        return received;
    }
    // Comes before the checks, so that a refused message's descriptors are already held by
    // received.fds when it is cleared.
    take_descriptors(message, received.fds);
    // With 8-byte alignment, CMSG_SPACE for one 4-byte descriptor equals that for two, so max_fds
    // 1 can yield two without MSG_CTRUNC.
    if ((message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 ||
        received.fds.size() > static_cast<std::size_t>(max_fds)) {
        received.fds.clear();
        received.end = ReceiveEnd::too_large;
        return received;
    }
    if (got == 0 && received.fds.empty()) {
        received.end = ReceiveEnd::closed;
        return received;
    }
    received.end = ReceiveEnd::message;
    received.size = static_cast<std::size_t>(got);
    return received;
}

}  // namespace platform
