// The byte stream: the layer where there is one, else the socket.
#include "platform/stream.h"

namespace platform {

Stream& Stream::operator=(Stream&& other) noexcept {
    if (this != &other) {
        layer_ = std::move(other.layer_);
        socket_ = std::move(other.socket_);
    }
    return *this;
}

long Stream::send_some(std::span<const std::uint8_t> bytes) {
    return layer_ ? layer_->send_some(bytes) : platform::send_some(socket_, bytes);
}

long Stream::receive_some(std::span<std::uint8_t> buffer) {
    return layer_ ? layer_->receive_some(buffer) : platform::receive_some(socket_, buffer);
}

bool Stream::pending() const {
    return layer_ && layer_->pending();
}

void Stream::set_wait_limit(int limit_ms) {
    if (layer_) {
        layer_->set_wait_limit(limit_ms);
    }
}

StreamResult Stream::send_file_range(const SourceFile& source, std::uint64_t offset,
                                     std::size_t count, std::span<std::uint8_t> buffer) {
    if (!layer_) {
        return platform::send_file_range(socket_, source, offset, count, buffer);
    }
    // Every byte goes through the layer: the file is read into the buffer,
    // in the caller's steps, and sent from there.
    return copy_file_range(
        [this](std::span<const std::uint8_t> rest) { return layer_->send_some(rest); }, source,
        offset, count, buffer);
}

CloseResult Stream::close() {
    return layer_ ? layer_->close(socket_) : close_orderly(socket_);
}

void Stream::end() {
    if (layer_ && socket_.valid()) {
        layer_->end();
    }
    layer_.reset();
    socket_.close();
}

}  // namespace platform
