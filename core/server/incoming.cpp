#include "core/server/incoming.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace server {
namespace {

constexpr std::size_t RECEIVE_CHUNK = std::size_t{256} * 1024;

}  // namespace

platform::TargetFile open_incoming(platform::Directory directory, const std::string& name) {
    // Nothing is ever written in place: not into a device, not through a link.
    return platform::open_target_in(std::move(directory), name);
}

bool receive_into(const Limits& limits, ClientConnection& connection, platform::TargetFile& file,
                  std::uint32_t expected, std::uint32_t& received) {
    auto buffer = std::make_unique<std::uint8_t[]>(RECEIVE_CHUNK);
    received = 0;
    bool written = true;
    StreamPace pace(limits);
    while (received < expected && written) {
        // Only what was announced: anything behind it is not part of the file.
        const std::size_t wanted = std::min<std::size_t>(RECEIVE_CHUNK, expected - received);
        const long count = receive_some(connection, std::span(buffer.get(), wanted));
        if (count <= 0) {
            break;
        }
        const auto size = static_cast<std::size_t>(count);
        written = file.write({buffer.get(), size}) == size;
        received += static_cast<std::uint32_t>(count);
        if (!pace.moved(size)) {
            break;
        }
    }
    return received == expected && written;
}

}  // namespace server
