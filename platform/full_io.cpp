// Whole sends and receives, the orderly close and the buffered file stream:
// the same on every system, over the socket calls of socket.h.
#include "platform/full_io.h"

#include <chrono>

#include "platform/detail/stream_detail.h"

namespace platform {

// Moves whole buffers by repeating one-shot socket calls, and ends a connection so that the peer
// can still read what was sent. Sends, receives and the buffered file copy hand a lambda around
// send_some or receive_some to the shared templates, which do the counting and stop at the first
// result of 0 or less. The close shuts down sending, drains, then closes.
IoResult send_all(const Socket& socket, std::span<const std::uint8_t> bytes) {
    return move_all(
        [&socket](std::span<const std::uint8_t> rest) { return send_some(socket, rest); }, bytes);
}

IoResult receive_exact(const Socket& socket, std::span<std::uint8_t> buffer) {
    return move_all([&socket](std::span<std::uint8_t> rest) { return receive_some(socket, rest); },
                    buffer);
}

CloseResult close_orderly(Socket& socket) {
    CloseResult result;
    if (!socket.valid()) {
        return result;
    }
    // Stands when the loop below ends by the byte limit, the deadline or a wait without data.
    result.end = CloseEnd::timed_out;
    if (shutdown_sending(socket) < 0) {
        result.end = CloseEnd::failed;
    } else {
        using Clock = std::chrono::steady_clock;
        // One deadline covers the whole drain, so a peer that sends a little at a time cannot
        // extend it: after 1500 ms the next wait gets at most 500.
        const auto deadline = Clock::now() + std::chrono::milliseconds(CLOSE_WAIT_MS);
        while (result.drained < CLOSE_DRAIN_LIMIT) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || !wait_readable(socket, static_cast<int>(left.count()))) {
                break;
            }
            const long received = discard_some(socket, CLOSE_DRAIN_LIMIT - result.drained);
            if (received <= 0) {
                result.end = received == 0 ? CloseEnd::clean : CloseEnd::failed;
                break;
            }
            result.drained += static_cast<std::size_t>(received);
        }
    }
    if (result.end == CloseEnd::failed) {
        // Read before the close below, which could change the recorded error.
        result.error = sock_errno();
    }
    socket.close();
    return result;
}

namespace detail {

StreamResult copy_file_range_through(const Socket& socket, const SourceFile& source,
                                     std::uint64_t offset, std::size_t count,
                                     std::span<std::uint8_t> buffer, StreamResult result) {
    return copy_file_range(
        [&socket](std::span<const std::uint8_t> rest) { return send_some(socket, rest); }, source,
        offset, count, buffer, result);
}

}  // namespace detail
}  // namespace platform
