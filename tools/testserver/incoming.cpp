// Incoming files of uploads and file offers.
#include <algorithm>
#include <memory>
#include <string>

#include "tools/testserver/server.h"

namespace testserver {
namespace {

// Receives a file of announced size into a side file next to its target and moves it to the
// target's name only when every byte has arrived and been written. The caller opens the side file
// with open_side_file and hands it to receive_into, which closes it and deletes it on failure.
constexpr std::size_t RECEIVE_CHUNK = 256 * 1024;

std::string side_name(const std::string& target) {
    return target + ".partial";
}

}  // namespace

platform::File open_side_file(const std::string& target) {
    return platform::open_file(side_name(target), "wb");
}

bool receive_into(const platform::Socket& socket, platform::File side_file,
                  const std::string& target, std::uint32_t expected, std::uint32_t& received) {
    auto buffer = std::make_unique<std::uint8_t[]>(RECEIVE_CHUNK);
    received = 0;
    bool written = true;
    while (received < expected) {
        // Only what was announced: anything behind it is not part of the file.
        const std::size_t wanted = std::min<std::size_t>(RECEIVE_CHUNK, expected - received);
        const long count = platform::receive_some(socket, std::span(buffer.get(), wanted));
        if (count <= 0) {
            break;
        }
        const auto size = static_cast<std::size_t>(count);
        // After a failed write the loop still takes in the rest, so received counts what arrived,
        // not what was stored.
        written = written && std::fwrite(buffer.get(), 1, size, side_file.get()) == size;
        received += static_cast<std::uint32_t>(count);
    }
    // fclose stands first so that it runs even after a failed write; it flushes too, so a full
    // disk may show only here.
    written = std::fclose(side_file.release()) == 0 && written;
    const std::string side = side_name(target);
    if (received != expected || !written) {
        platform::delete_path(side);
        return false;
    }
    platform::delete_path(target);
    if (platform::rename_path(side, target) != 0) {
        platform::delete_path(side);
        return false;
    }
    return true;
}

}  // namespace testserver
