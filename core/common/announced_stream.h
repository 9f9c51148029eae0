// A file streamed at the size announced for it, shared by the two streaming
// commands (the vxtcopy upload and vsend): exactly that many bytes go out,
// never more, and a source that yields fewer or holds more is caught.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "core/common/stream_limits.h"
#include "core/common/wire_trace.h"
#include "platform/full_io.h"
#include "platform/socket.h"
#include "platform/source_file.h"

enum class AnnouncedEnd {
    complete,       // every announced byte went out, and the source holds no more
    source_short,   // the source ended, or failed, before the announced size
    source_longer,  // the source holds more than was announced
    send_failed,    // sending failed (sock_errno() tells why)
};

struct AnnouncedStream {
    std::uint32_t sent = 0;
    std::uint32_t steps = 0;  // send calls made
    AnnouncedEnd end = AnnouncedEnd::complete;
};

inline const char* announced_end_text(AnnouncedEnd end) {
    switch (end) {
        case AnnouncedEnd::complete:
            return "complete";
        case AnnouncedEnd::source_short:
            return "the file ended or failed first";
        case AnnouncedEnd::source_longer:
            return "the file holds more than announced";
        case AnnouncedEnd::send_failed:
            return "send failed";
    }
    return "";
}

// Sends the announced bytes of source in SEND_CHUNK_SIZE steps, straight from
// the file where the system can, else through buffer (at least a step long),
// in full-size segments; calls on_step() after each step that moved bytes and
// did not fail (a last short one included). sent counts those steps only;
// steps counts every step tried.
template <typename OnStep>
AnnouncedStream stream_announced(const platform::Socket& socket, const platform::SourceFile& source,
                                 std::uint32_t announced, std::span<std::uint8_t> buffer,
                                 OnStep on_step) {
    const wire_trace::StreamTrace trace("file stream out", announced);
    AnnouncedStream stream;
    platform::StreamEnd end = platform::StreamEnd::complete;
    platform::hold_partial_segments(socket, true);
    while (stream.sent < announced && end == platform::StreamEnd::complete) {
        const std::size_t step = std::min<std::size_t>(SEND_CHUNK_SIZE, announced - stream.sent);
        const platform::StreamResult sent =
            platform::send_file_range(socket, source, stream.sent, step, buffer);
        ++stream.steps;
        end = sent.end;
        // A step cut by a failed send is not counted: how much of it the peer
        // took is unknown. A step cut short by the source counts what went.
        if (sent.sent > 0 && end != platform::StreamEnd::send_failed) {
            stream.sent += static_cast<std::uint32_t>(sent.sent);
            on_step();
        }
    }
    platform::hold_partial_segments(socket, false);
    if (end == platform::StreamEnd::send_failed) {
        stream.end = AnnouncedEnd::send_failed;
    } else if (end != platform::StreamEnd::complete) {
        stream.end = AnnouncedEnd::source_short;
    } else if (platform::has_byte_at(source, announced)) {
        stream.end = AnnouncedEnd::source_longer;
    }
    trace.end(stream.sent, stream.steps, announced_end_text(stream.end));
    return stream;
}
