#include "commands/vxtcopy/upload.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "commands/vxtcopy/download.h"
#include "commands/vxtcopy/local_files.h"
#include "core/transfer/console.h"
#include "core/transfer/credentials.h"
#include "core/transfer/session.h"

namespace vxtcopy {
namespace {

constexpr std::uint64_t LARGEST_ANNOUNCED_SIZE = 0xFFFFFFFFu;

// Sends the whole chunk; false when a send reported 0 bytes or failed.
bool send_chunk(const platform::Socket& socket, std::span<const std::uint8_t> chunk) {
    while (!chunk.empty()) {
        const long sent = platform::send_some(socket, chunk);
        if (sent <= 0) {
            return false;
        }
        chunk = chunk.subspan(static_cast<std::size_t>(sent));
    }
    return true;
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
    // The request announces the size in 32 bits: a larger file cannot be sent whole.
    platform::FileStatus status;
    if (platform::file_status(local, status) == 0 && status.size > LARGEST_ANNOUNCED_SIZE) {
        vxt::print_formatted("vxtcopy: %s is too large to upload (4 GiB or more)", local.c_str());
        return RC_FILE_TOO_LARGE;
    }

    vxt::Session session;
    std::uint16_t result = vxt::vxt_connect(host, port, vxt::CONNECTING_BREAK_WITH_ESC, session);
    if (result != vxt::RC_OK) {
        return result;
    }

    vxt::VXT_REQ record;
    fill_transfer_request(record, vxt::UPLOAD_REQUEST, remote_path, user, password, session);
    vxt::set_data_size(record, entry.cbFile);
    vxt::set_file_date(record, entry.fdateLastWrite);
    vxt::set_file_time(record, entry.ftimeLastWrite);

    const std::string remote(remote_path);
    std::printf("VXT: Uploading %s...\n", remote.c_str());
    result = vxt::vxt_send_request(session.socket, record);
    if (result != vxt::RC_OK) {
        vxt::print_formatted("vxtcopy (send request) %s: rc=%d", remote.c_str(), result);
        return result;
    }
    result = send_file(session.socket, local);
    if (result != vxt::RC_OK) {
        vxt::print_formatted("vxtcopy %s: rc=%d", remote.c_str(), result);
    }
    return result;
}

std::uint16_t send_file(const platform::Socket& socket, std::string_view local_name) {
    const std::string local(local_name);
    platform::FileStatus status;
    if (platform::file_status(local, status) != 0) {
        return vxt::RC_STAT_FAILED;
    }
    const auto file_size = static_cast<std::uint32_t>(status.size);

    platform::File file = platform::open_file(local, "rb");
    if (!file) {
        vxt::print_formatted("Cannot open (%s) in read mode, errno=%d", local.c_str(),
                             platform::file_errno());
        return vxt::RC_SOURCE_OPEN_FAILED;
    }
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[SEND_BUFFER_SIZE]);
    if (!buffer) {
        return vxt::RC_NO_MEMORY;
    }

    std::uint32_t sent_total = 0;
    std::uint16_t result = vxt::RC_OK;
    for (;;) {
        const std::size_t count = std::fread(buffer.get(), 1, SEND_BUFFER_SIZE, file.get());
        if (count == 0) {
            break;
        }
        if (!send_chunk(socket, {buffer.get(), count})) {
            result = vxt::RC_SEND_FAILED;
            break;
        }
        sent_total += static_cast<std::uint32_t>(count);
        if (file_size != 0) {
            std::fputc('.', stdout);
            std::fflush(stdout);
        }
    }
    const bool read_failed = std::ferror(file.get()) != 0;
    file.reset();
    std::printf("\n%s: %lu bytes sent (file size: %lu bytes)\n", local.c_str(),
                static_cast<unsigned long>(sent_total), static_cast<unsigned long>(file_size));
    // The server waits for every announced byte: a file that could not be
    // read to its end is a failed upload, not a finished one.
    if (result == vxt::RC_OK && (read_failed || sent_total < file_size)) {
        vxt::print_formatted("vxtcopy: %s could not be read to its end", local.c_str());
        result = vxt::RC_SOURCE_OPEN_FAILED;
    }
    return result;
}

}  // namespace vxtcopy
