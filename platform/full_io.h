// Moving whole buffers over a connection, streaming a file onto it, and
// ending it without a reset.
//
// Error convention: after a call that reports a failure on the connection,
// sock_errno() gives its socket error number.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/socket.h"
#include "platform/source_file.h"

namespace platform {

// How a full send or receive ended: every byte moved, the peer closed
// (an operation moved 0 bytes), or an operation failed.
enum class IoEnd { complete, closed, failed };

struct IoResult {
    std::size_t count = 0;  // bytes moved before the end
    IoEnd end = IoEnd::complete;
    long last = 0;  // the result of the last operation: 0 or negative unless complete
};

// Repeats a one-shot operation (send or receive; it takes the bytes still to
// move and returns the count moved, 0 or negative) until all of bytes have
// moved or it stops moving. The socket forms below use it; a test can drive
// it with an operation that moves as little as it likes.
template <typename Operation, typename Byte>
IoResult move_all(Operation operation, std::span<Byte> bytes) {
    IoResult result;
    while (result.count < bytes.size()) {
        const std::span<Byte> rest = bytes.subspan(result.count);
        const long moved = operation(rest);
        result.last = moved;
        if (moved <= 0) {
            result.end = moved == 0 ? IoEnd::closed : IoEnd::failed;
            return result;
        }
        // An operation never moves more than it was offered; trust no more.
        result.count += std::min(static_cast<std::size_t>(moved), rest.size());
    }
    return result;
}

// Sends all of bytes.
[[nodiscard]] IoResult send_all(const Socket& socket, std::span<const std::uint8_t> bytes);

// Receives exactly buffer.size() bytes, or fewer when the peer closes or a
// receive fails.
[[nodiscard]] IoResult receive_exact(const Socket& socket, std::span<std::uint8_t> buffer);

// One receive that drops up to most bytes without copying them anywhere:
// the count dropped, 0 when the peer has closed, -1 on failure.
long discard_some(const Socket& socket, std::size_t most);

// How a connection ended in close_orderly.
enum class CloseEnd {
    clean,      // the peer closed after taking everything sent
    failed,     // a reset or error: the peer may not have taken everything
    timed_out,  // the peer neither closed nor failed within the window
};

struct CloseResult {
    CloseEnd end = CloseEnd::clean;
    std::size_t drained = 0;  // bytes read and discarded before the end
    int error = 0;            // the socket error number when failed
};

// What close_orderly reads and discards at most before it gives up waiting.
inline constexpr std::size_t CLOSE_DRAIN_LIMIT = std::size_t{64} * 1024;
inline constexpr int CLOSE_WAIT_MS = 2000;

// Shuts the sending side down, reads and discards what the peer still sends
// until it closes (at most CLOSE_DRAIN_LIMIT bytes and CLOSE_WAIT_MS), then
// closes the socket; how it ended and what it drained. A socket already
// closed ends clean at once, having drained nothing. Closing
// with unread bytes would make the system reset the connection and the peer
// lose what it had not yet read.
CloseResult close_orderly(Socket& socket);

// While on, the connection holds back partial segments so that a stream of
// small steps goes out in full-size segments; turning it off sends what is
// held at once. The bytes on the wire are the same either way.
void hold_partial_segments(const Socket& socket, bool on);

// How a file range went onto a connection.
enum class StreamEnd {
    complete,       // every byte asked for was sent
    source_ended,   // the file ended first
    source_failed,  // reading the file failed
    send_failed,    // sending failed (sock_errno() tells why)
};

struct StreamResult {
    std::size_t sent = 0;
    StreamEnd end = StreamEnd::complete;
};

// Sends count bytes of the file from offset (the rest after result.sent)
// read into buffer and handed to send (one send operation, as send_some), for
// a file or connection that cannot take the file straight.
template <typename Send>
StreamResult copy_file_range(Send send, const SourceFile& source, std::uint64_t offset,
                             std::size_t count, std::span<std::uint8_t> buffer,
                             StreamResult result = {}) {
    while (result.sent < count) {
        const std::size_t want = std::min(buffer.size(), count - result.sent);
        const long got = read_source_at(source, offset + result.sent, buffer.first(want));
        if (got <= 0) {
            result.end = got == 0 ? StreamEnd::source_ended : StreamEnd::source_failed;
            return result;
        }
        const IoResult sent = move_all(
            send, std::span<const std::uint8_t>(buffer.first(static_cast<std::size_t>(got))));
        result.sent += sent.count;
        if (sent.end != IoEnd::complete) {
            result.end = StreamEnd::send_failed;
            return result;
        }
    }
    return result;
}

// Sends count bytes of the file from offset, straight from the file to the
// connection where the system can (no copy through user space); where it
// cannot for this file, through buffer. The file's own position is not used.
[[nodiscard]] StreamResult send_file_range(const Socket& socket, const SourceFile& source,
                                           std::uint64_t offset, std::size_t count,
                                           std::span<std::uint8_t> buffer);

}  // namespace platform
