#include "commands/vxtcopy/upload.h"

#include <cstdio>
#include <memory>
#include <string>

#include "commands/vxtcopy/transfer_request.h"
#include "core/common/local_entry.h"
#include "core/common/stream_limits.h"
#include "core/vxt/console.h"
#include "core/vxt/session.h"
#include "platform/files.h"
#include "platform/full_io.h"
#include "platform/source_file.h"

namespace vxtcopy {
namespace {

// The local file as the upload announces and sends it. A file that cannot
// be opened is announced as the search found it; its failure is reported
// after the exchange, where the stream would start.
net::FileToSend open_upload_source(const std::string& local, const platform::FILEFINDBUF3& entry) {
    net::FileToSend file = net::open_file_to_send(local);
    if (!file.is_open()) {
        file.size = entry.full_size;
        file.date = entry.fdateLastWrite;
        file.time = entry.ftimeLastWrite;
    }
    return file;
}

// What the server must not be offered: a file whose size the request cannot
// carry, or something with no size at all (a device, a pipe, a socket).
// RC_OK, or the code after its message; nothing has touched the network.
std::uint16_t refuse_unsendable(const net::FileToSend& file) {
    const std::string& local = file.name;
    if (file.size > common::LARGEST_ANNOUNCED_SIZE) {
        vxt::print_formatted("vxtcopy: %s is too large to upload (4 GiB or more)", local.c_str());
        return vxt::RC_FILE_TOO_LARGE;
    }
    if (file.source.kind == platform::FileKind::other) {
        vxt::print_formatted("vxtcopy: %s is not a regular file", local.c_str());
        return vxt::RC_SOURCE_OPEN_FAILED;
    }
    return vxt::RC_OK;
}

}  // namespace

std::uint16_t vxt_upload(const CommandLine& line) {
    const std::string& local = line.local_name;
    platform::FILEFINDBUF3 entry;
    if (const std::uint16_t found = common::find_local_entry(local, entry);
        found != platform::NO_ERROR) {
        vxt::print_formatted("vxtcopy: rc=%u stat/DosFindFirst %s", found, local.c_str());
        return found;
    }
    const net::FileToSend file = open_upload_source(local, entry);
    if (const std::uint16_t refused = refuse_unsendable(file); refused != vxt::RC_OK) {
        return refused;
    }

    vxt::Session session;
    std::uint16_t result =
        vxt::vxt_connect(line.url.host, line.url.port, "^Break then Esc", session);
    if (result != vxt::RC_OK) {
        return result;
    }

    vxt::VXT_REQ record;
    fill_transfer_request(record, vxt::UPLOAD_REQUEST, line.url, session);
    const auto announced = static_cast<std::uint32_t>(file.size);
    wire::set(record, vxt::field::data_size, announced);
    wire::set(record, vxt::field::file_date, file.date);
    wire::set(record, vxt::field::file_time, file.time);

    const std::string& remote = line.url.remote_path;
    std::printf("VXT: Uploading %s...\n", remote.c_str());
    result = vxt::vxt_send_request(session.connection, record);
    if (result != vxt::RC_OK) {
        vxt::print_formatted("vxtcopy (send request) %s: rc=%d", remote.c_str(), result);
        return result;
    }
    result = send_file(session.connection, file, announced);
    // The server closes once it holds every byte; a reset instead means it did not take them.
    if (session.connection.close().end == platform::CloseEnd::failed && result == vxt::RC_OK) {
        vxt::print_formatted("vxt: send error (%s)",
                             vxt::error_words(session.connection.last_error()).c_str());
        result = vxt::RC_SEND_FAILED;
    }
    if (result != vxt::RC_OK) {
        vxt::print_formatted("vxtcopy %s: rc=%d", remote.c_str(), result);
    }
    return result;
}

std::uint16_t send_file(net::Connection& connection, const net::FileToSend& file,
                        std::uint32_t announced) {
    const std::string& local = file.name;
    if (!file.is_open()) {
        // Found by the search, but not under its own name, or not openable.
        platform::FileStatus status;
        if (platform::file_status(local, status) != 0) {
            return vxt::RC_STAT_FAILED;
        }
        vxt::print_formatted("Cannot open (%s) in read mode, errno=%d", local.c_str(),
                             file.source.error);
        return vxt::RC_SOURCE_OPEN_FAILED;
    }
    // The size as it is now, for the closing line: it may have changed since the announcement.
    std::uint64_t size_now = 0;
    if (!platform::current_size(file.source, size_now)) {
        return vxt::RC_STAT_FAILED;
    }
    const auto file_size = static_cast<std::uint32_t>(size_now);
    const std::unique_ptr<std::uint8_t[]> buffer = net::make_send_buffer();
    if (!buffer) {
        return vxt::RC_NO_MEMORY;
    }

    const net::AnnouncedStream stream = net::send_announced(
        connection, file, announced, std::span(buffer.get(), common::SEND_CHUNK_SIZE), [&] {
            if (file_size != 0) {
                vxt::print_dot();
            }
        });
    std::printf("\n%s: %lu bytes sent (file size: %lu bytes)\n", local.c_str(),
                static_cast<unsigned long>(stream.sent), static_cast<unsigned long>(file_size));
    if (stream.end == net::AnnouncedEnd::send_failed) {
        return vxt::RC_SEND_FAILED;
    }
    // The server waits for every announced byte and takes no more: a file that
    // changed since it was announced cannot arrive as it is.
    if (stream.end == net::AnnouncedEnd::source_short) {
        vxt::print_formatted("vxtcopy: %s could not be read to its end", local.c_str());
        return vxt::RC_SOURCE_OPEN_FAILED;
    }
    if (stream.end == net::AnnouncedEnd::source_longer) {
        vxt::print_formatted("vxtcopy: %s holds more than the %lu bytes announced", local.c_str(),
                             static_cast<unsigned long>(announced));
        return vxt::RC_SOURCE_OPEN_FAILED;
    }
    return vxt::RC_OK;
}

}  // namespace vxtcopy
