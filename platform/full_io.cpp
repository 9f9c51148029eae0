// Whole sends and receives, the orderly close and the buffered file stream:
// the same on every system, over the socket calls of socket.h.
#include "platform/full_io.h"

#include <chrono>

#include "platform/stream_detail.h"

namespace platform {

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
    result.end = CloseEnd::timed_out;
    if (shutdown_sending(socket) < 0) {
        result.end = CloseEnd::failed;
    } else {
        using Clock = std::chrono::steady_clock;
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
        result.error = sock_errno();
    }
    socket.close();
    return result;
}

namespace detail {

StreamResult copy_file_range_through(const Socket& socket, const SourceFile& source,
                                     std::uint64_t offset, std::size_t count,
                                     std::span<std::uint8_t> buffer, StreamResult result) {
    while (result.sent < count) {
        const std::size_t want = std::min(buffer.size(), count - result.sent);
        const long got = read_source_at(source, offset + result.sent, buffer.first(want));
        if (got <= 0) {
            result.end = got == 0 ? StreamEnd::source_ended : StreamEnd::source_failed;
            return result;
        }
        const IoResult sent = send_all(socket, buffer.first(static_cast<std::size_t>(got)));
        result.sent += sent.count;
        if (sent.end != IoEnd::complete) {
            result.end = StreamEnd::send_failed;
            return result;
        }
    }
    return result;
}

}  // namespace detail
}  // namespace platform
