// A local file to send (the vxtcopy upload, vsend) and its stream at the size
// announced for it: exactly that many bytes go out, never more, and a source
// that yields fewer or holds more is caught.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/common/stream_limits.h"
#include "core/net/connection.h"
#include "core/wire_trace/wire_trace.h"
#include "platform/full_io.h"
#include "platform/packed_time.h"
#include "platform/source_file.h"

namespace net {

// The file as it is announced and sent: opened once, before the network,
// and judged, measured and dated by its descriptor. A file that cannot be
// opened keeps its kind and the open's error; the command describes it in
// its own way and reports the failure where the stream would start.
struct FileToSend {
    std::string name;
    platform::SourceFile source;
    std::uint64_t size = 0;
    platform::FDATE date = 0;
    platform::FTIME time = 0;

    bool is_open() const { return source.fd.valid(); }
};

FileToSend open_file_to_send(std::string_view name);

// The buffer a stream goes through where a file cannot go straight to the
// socket: common::SEND_CHUNK_SIZE bytes, or null when there is no memory for it.
std::unique_ptr<std::uint8_t[]> make_send_buffer();

enum class AnnouncedEnd {
    complete,       // every announced byte went out, and the source holds no more
    source_short,   // the source ended, or failed, before the announced size
    source_longer,  // the source holds more than was announced
    send_failed,    // sending failed (the connection's last_error() tells why)
};

struct AnnouncedStream {
    std::uint32_t sent = 0;
    std::uint32_t steps = 0;  // send calls made
    AnnouncedEnd end = AnnouncedEnd::complete;
};

const char* announced_end_text(AnnouncedEnd end);

// Sends the announced bytes of the open file in common::SEND_CHUNK_SIZE steps,
// straight from the file where the system can, else through buffer (at
// least a step long), in full-size segments; calls on_step() after each
// step that moved bytes and did not fail (a last short one included). sent
// counts those steps only; steps counts every step tried. The trace gets
// the stream's first and last line.
template <typename OnStep>
AnnouncedStream send_announced(Connection& connection, const FileToSend& file,
                               std::uint32_t announced, std::span<std::uint8_t> buffer,
                               OnStep on_step) {
    const wire_trace::StreamTrace trace("file stream out", announced);
    AnnouncedStream stream;
    platform::StreamEnd end = platform::StreamEnd::complete;
    connection.hold_partial_segments(true);
    while (stream.sent < announced && end == platform::StreamEnd::complete) {
        const std::size_t step =
            std::min<std::size_t>(common::SEND_CHUNK_SIZE, announced - stream.sent);
        const platform::StreamResult sent =
            connection.send_file_range(file.source, stream.sent, step, buffer);
        ++stream.steps;
        end = sent.end;
        // A step cut by a failed send is not counted: how much of it the peer
        // took is unknown. A step cut short by the source counts what went.
        if (sent.sent > 0 && end != platform::StreamEnd::send_failed) {
            stream.sent += static_cast<std::uint32_t>(sent.sent);
            on_step();
        }
    }
    connection.hold_partial_segments(false);
    if (end == platform::StreamEnd::send_failed) {
        stream.end = AnnouncedEnd::send_failed;
    } else if (end != platform::StreamEnd::complete) {
        stream.end = AnnouncedEnd::source_short;
    } else if (platform::has_byte_at(file.source, announced)) {
        stream.end = AnnouncedEnd::source_longer;
    }
    trace.end(stream.sent, stream.steps, announced_end_text(stream.end));
    return stream;
}

}  // namespace net
