/*
 * Carries whole messages and longer texts over a socket. Sending and receiving one message are the
 * base, and the payload pair is built on them: one side cuts a text into chunks, the other joins
 * them. Nothing is kept between calls. The receiving side stops by byte count alone, so its caller
 * must know the size beforehand.
 */
#include "servers/vxt-server/channel.h"

#include <array>
#include <memory>

namespace vxt_server {

bool send(const platform::Socket& channel, const Message& message, std::span<const int> fds) {
    return !message.empty() && platform::send_message(channel, message, fds);
}

Received receive(const platform::Socket& channel, int limit_ms, int max_fds) {
    auto buffer = std::make_unique<std::array<std::uint8_t, platform::MAX_MESSAGE_BYTES>>();
    platform::ReceivedMessage got = platform::receive_message(channel, *buffer, max_fds, limit_ms);
    Received received;
    if (got.end == platform::ReceiveEnd::message) {
        received.message.assign(buffer->begin(),
                                buffer->begin() + static_cast<std::ptrdiff_t>(got.size));
        received.fds = std::move(got.fds);
    }
    // A login's password passed through here: the copy is the caller's to wipe.
    wipe(*buffer);
    return received;
}

bool send_payload(const platform::Socket& channel, std::string_view text) {
    for (const Message& chunk : payload_chunks(text)) {
        // The chunks before a failed one have already gone.
        if (!send(channel, chunk)) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> receive_payload(const platform::Socket& channel, std::size_t size,
                                           int limit_ms) {
    // Tested before the reserve, so that an oversized request allocates nothing.
    if (size > MAX_PAYLOAD) {
        return std::nullopt;
    }
    std::string text;
    text.reserve(size);
    while (text.size() < size) {
        const Received chunk = receive(channel, limit_ms);
        const auto bytes = chunk_bytes(chunk.message);
        // With size 10 and 8 bytes held, a chunk of 3 is refused, as 3 > 2. The subtraction cannot
        // wrap: the loop runs only while text is shorter than size.
        if (!bytes || bytes->size() > size - text.size()) {
            return std::nullopt;
        }
        text.append(bytes->begin(), bytes->end());
    }
    return text;
}

}  // namespace vxt_server
