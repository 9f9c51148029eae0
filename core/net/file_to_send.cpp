/*
 * Prepares a file for send_announced(): opens and measures it, supplies the buffer its steps may
 * pass through, and words the way its stream ended.
 */
#include "core/net/file_to_send.h"

#include <new>

namespace net {

FileToSend open_file_to_send(std::string_view name) {
    FileToSend file;
    file.name = name;
    file.source = platform::open_source(name);
    // When the open fails, size, date and time keep their zeros; an empty file also has size 0, so
    // only is_open() tells the two apart.
    if (file.is_open()) {
        file.size = file.source.size;
        platform::time_to_packed(file.source.modified, file.date, file.time);
    }
    return file;
}

std::unique_ptr<std::uint8_t[]> make_send_buffer() {
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow)
                                               std::uint8_t[common::SEND_CHUNK_SIZE]);
}

const char* announced_end_text(AnnouncedEnd end) {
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

}  // namespace net
