// Messages between the server's processes over a local socket pair, with
// open descriptors passed along (SCM_RIGHTS). POSIX only; linked by
// vxt-server and the tests, never by the client programs.
//
// Error convention: every call reports by its result; a failed receive
// keeps the system's error number (errno) in its result. Nothing here sets
// sock_errno().
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/socket.h"
#include "platform/source_file.h"

namespace platform {

// The largest message and the most descriptors one message carries.
inline constexpr std::size_t MAX_MESSAGE_BYTES = 65536;
inline constexpr int MAX_MESSAGE_FDS = 16;

// The two ends of a local socket pair, both close-on-exec (spawn() keeps
// the one it is given); both invalid on failure. A packet pair keeps each
// message whole and apart (a message is one send and one receive); a stream
// pair moves bytes, as a relay of a connection's plaintext wants.
enum class LocalKind { packets, stream };
struct LocalPair {
    Socket near_end;
    Socket far_end;
};
LocalPair local_pair(LocalKind kind);

// Sends bytes (at least one, at most MAX_MESSAGE_BYTES) as one message with
// fds (at most MAX_MESSAGE_FDS) attached; the descriptors stay open here.
// A send broken in by a signal is repeated; a closed peer is a failure,
// never SIGPIPE. False on failure or when the message does not fit.
[[nodiscard]] bool send_message(const Socket& socket, std::span<const std::uint8_t> bytes,
                                std::span<const int> fds);

enum class ReceiveEnd {
    message,    // size bytes in the buffer, fds attached
    closed,     // the peer closed: nothing came
    timed_out,  // nothing within the limit
    too_large,  // the message, or its descriptors, did not fit: refused whole
    failed,     // the receive failed (error)
};

// A message taken: its size, and the descriptors that came with it, owned
// here and close-on-exec. Anything refused leaves no descriptor open.
struct ReceivedMessage {
    ReceiveEnd end = ReceiveEnd::failed;
    std::size_t size = 0;
    std::vector<Fd> fds;
    int error = 0;  // when failed
};

// Receives one message into buffer, with at most max_fds descriptors
// (0 to MAX_MESSAGE_FDS), waiting at most limit_ms (negative: without a
// limit). A message longer than buffer, or one that brings more than
// max_fds descriptors, is refused whole: too_large, with every descriptor
// that came closed. On a stream pair a message is whatever one receive gives.
[[nodiscard]] ReceivedMessage receive_message(const Socket& socket, std::span<std::uint8_t> buffer,
                                              int max_fds, int limit_ms);

}  // namespace platform
