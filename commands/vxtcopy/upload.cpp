#include "commands/vxtcopy/upload.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "commands/vxtcopy/local_files.h"
#include "commands/vxtcopy/transfer_request.h"
#include "core/common/announced_stream.h"
#include "core/common/wire_trace.h"
#include "core/transfer/console.h"
#include "core/transfer/session.h"
#include "platform/full_io.h"
#include "platform/packed_time.h"
#include "platform/source_file.h"

namespace vxtcopy {
namespace {

// The local file as the upload announces and sends it: opened once, before
// the network, and judged, measured and dated by its descriptor. A file that
// cannot be opened is announced as the search found it; its failure is
// reported after the exchange, where the stream would start.
struct UploadSource {
    platform::SourceFile file;
    std::uint64_t size = 0;
    platform::FDATE date = 0;
    platform::FTIME time = 0;
};

UploadSource open_upload_source(const std::string& local, const platform::FILEFINDBUF3& entry) {
    UploadSource source;
    source.file = platform::open_source(local);
    if (source.file.fd.valid()) {
        source.size = source.file.size;
        platform::time_to_packed(source.file.modified, source.date, source.time);
    } else {
        source.size = entry.full_size;
        source.date = entry.fdateLastWrite;
        source.time = entry.ftimeLastWrite;
    }
    return source;
}

// What the server must not be offered: a file whose size the request cannot
// carry, or something with no size at all (a device, a pipe, a socket).
// RC_OK, or the code after its message; nothing has touched the network.
std::uint16_t refuse_unsendable(const std::string& local, const UploadSource& source) {
    if (source.size > LARGEST_ANNOUNCED_SIZE) {
        vxt::print_formatted("vxtcopy: %s is too large to upload (4 GiB or more)", local.c_str());
        return vxt::RC_FILE_TOO_LARGE;
    }
    if (source.file.kind == platform::FileKind::other) {
        vxt::print_formatted("vxtcopy: %s is not a regular file", local.c_str());
        return vxt::RC_SOURCE_OPEN_FAILED;
    }
    return vxt::RC_OK;
}

}  // namespace

std::uint16_t vxt_upload(std::string_view local_name, std::string_view remote_path,
                         std::string_view host, std::string_view user, std::string_view password,
                         int port) {
    const std::string local(local_name);
    platform::FILEFINDBUF3 entry;
    if (const std::uint16_t found = find_file(local, entry); found != platform::NO_ERROR) {
        vxt::print_formatted("vxtcopy: rc=%u stat/DosFindFirst %s", found, local.c_str());
        return found;
    }
    const UploadSource source = open_upload_source(local, entry);
    if (const std::uint16_t refused = refuse_unsendable(local, source); refused != vxt::RC_OK) {
        return refused;
    }

    vxt::Session session;
    std::uint16_t result = vxt::vxt_connect(host, port, "^Break then Esc", session);
    if (result != vxt::RC_OK) {
        return result;
    }

    vxt::VXT_REQ record;
    fill_transfer_request(record, vxt::UPLOAD_REQUEST, remote_path, user, password, session);
    const auto announced = static_cast<std::uint32_t>(source.size);
    wire::set(record, vxt::field::data_size, announced);
    wire::set(record, vxt::field::file_date, source.date);
    wire::set(record, vxt::field::file_time, source.time);

    const std::string remote(remote_path);
    std::printf("VXT: Uploading %s...\n", remote.c_str());
    result = vxt::vxt_send_request(session.socket, record);
    if (result != vxt::RC_OK) {
        vxt::print_formatted("vxtcopy (send request) %s: rc=%d", remote.c_str(), result);
        wire_trace::close_connection(session.socket);
        return result;
    }
    result = send_file(session.socket, local, source.file, announced);
    // The server closes once it holds every byte; a reset instead means it did not take them.
    if (wire_trace::close_connection(session.socket).end == platform::CloseEnd::failed &&
        result == vxt::RC_OK) {
        vxt::print_formatted("vxt: send error (%s)",
                             vxt::socket_error_text(platform::sock_errno()));
        result = vxt::RC_SEND_FAILED;
    }
    if (result != vxt::RC_OK) {
        vxt::print_formatted("vxtcopy %s: rc=%d", remote.c_str(), result);
    }
    return result;
}

std::uint16_t send_file(const platform::Socket& socket, std::string_view local_name,
                        const platform::SourceFile& source, std::uint32_t announced) {
    const std::string local(local_name);
    if (!source.fd.valid()) {
        // Found by the search, but not under its own name, or not openable.
        platform::FileStatus status;
        if (platform::file_status(local, status) != 0) {
            return vxt::RC_STAT_FAILED;
        }
        vxt::print_formatted("Cannot open (%s) in read mode, errno=%d", local.c_str(),
                             source.error);
        return vxt::RC_SOURCE_OPEN_FAILED;
    }
    // The size as it is now, for the closing line: it may have changed since the announcement.
    std::uint64_t size_now = 0;
    if (!platform::current_size(source, size_now)) {
        return vxt::RC_STAT_FAILED;
    }
    const auto file_size = static_cast<std::uint32_t>(size_now);
    // Where the file cannot go straight to the socket, it goes through this buffer.
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[SEND_CHUNK_SIZE]);
    if (!buffer) {
        return vxt::RC_NO_MEMORY;
    }

    const AnnouncedStream stream =
        stream_announced(socket, source, announced, std::span(buffer.get(), SEND_CHUNK_SIZE), [&] {
            if (file_size != 0) {
                std::fputc('.', stdout);
                std::fflush(stdout);
            }
        });
    std::printf("\n%s: %lu bytes sent (file size: %lu bytes)\n", local.c_str(),
                static_cast<unsigned long>(stream.sent), static_cast<unsigned long>(file_size));
    if (stream.end == AnnouncedEnd::send_failed) {
        return vxt::RC_SEND_FAILED;
    }
    // The server waits for every announced byte and takes no more: a file that
    // changed since it was announced cannot arrive as it is.
    if (stream.end == AnnouncedEnd::source_short) {
        vxt::print_formatted("vxtcopy: %s could not be read to its end", local.c_str());
        return vxt::RC_SOURCE_OPEN_FAILED;
    }
    if (stream.end == AnnouncedEnd::source_longer) {
        vxt::print_formatted("vxtcopy: %s holds more than the %lu bytes announced", local.c_str(),
                             static_cast<unsigned long>(announced));
        return vxt::RC_SOURCE_OPEN_FAILED;
    }
    return vxt::RC_OK;
}

}  // namespace vxtcopy
