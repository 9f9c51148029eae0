#include "commands/vxtcopy/download.h"

#include <cstdio>
#include <string>

#include "commands/vxtcopy/transfer_request.h"
#include "core/vxt/console.h"
#include "core/vxt/session.h"
#include "platform/interrupts.h"
#include "platform/target_file.h"

namespace vxtcopy {

namespace {

// Puts the complete file in the target's place; false, and the reason
// printed, when it cannot. An interrupt finds the transfer either before
// (the old target kept) or after, never half way.
bool commit_target(platform::TargetFile& file, const std::string& local, std::uint32_t size) {
    const platform::InterruptsHeld held;
    const platform::CommitResult committed = file.commit();
    if (committed.error == 0) {
        platform::interrupt_finds_transfer_complete();
        return true;
    }
    if (committed.target_written) {
        vxt::print_formatted("vxt: write error, disk full? Only %u bytes written/%u bytes expected",
                             static_cast<unsigned>(committed.written), size);
    } else {
        vxt::print_formatted("Cannot replace (%s) with the new file, errno=%d", local.c_str(),
                             committed.error);
    }
    return false;
}

}  // namespace

std::uint16_t vxt_download(const CommandLine& line) {
    vxt::Session session;
    std::uint16_t result = vxt::vxt_connect(line.url.host, line.url.port, "^C", session);
    if (result != vxt::RC_OK) {
        return result;
    }
    vxt::VXT_REQ record;
    fill_transfer_request(record, vxt::DOWNLOAD_REQUEST, line.url, session);

    const std::string& remote = line.url.remote_path;
    vxt::print_formatted("VXT: Downloading %s...", remote.c_str());
    result = vxt::vxt_send_request(session.connection, record);
    if (result != vxt::RC_OK) {
        vxt::print_formatted("vxtcopy (send request) %s: rc=%u", remote.c_str(), result);
        return result;
    }

    const std::string& local = line.local_name;
    platform::TargetFile file;
    result = receive_file(session.connection, record, local, file);
    if (result != vxt::RC_OK) {
        vxt::print_formatted("vxtcopy (receive file) %s: rc=%u", remote.c_str(), result);
        return result;  // the old target stays as it was
    }
    // A date and time that name no real time leave the time of writing.
    file.stamp(wire::get(record, vxt::field::file_date), wire::get(record, vxt::field::file_time));
    if (!commit_target(file, local, wire::get(record, vxt::field::data_size))) {
        vxt::print_formatted("vxtcopy (receive file) %s: rc=%u", remote.c_str(),
                             vxt::RC_WRITE_FAILED);
        return vxt::RC_WRITE_FAILED;
    }
    std::printf("%s created, %lu bytes\n", local.c_str(),
                static_cast<unsigned long>(wire::get(record, vxt::field::data_size)));
    return vxt::RC_OK;
}

std::uint16_t receive_file(net::Connection& connection, const vxt::VXT_REQ& reply,
                           const std::string& target, platform::TargetFile& file) {
    file = platform::open_target(target);
    if (!file.is_open()) {
        vxt::print_formatted("Cannot open (%s) in write mode, errno=%d", target.c_str(),
                             file.error());
        return vxt::RC_WRITE_FAILED;
    }
    // Each chunk goes to the file system as it arrives, so a short write shows at once.
    return vxt::receive_payload(
        connection, reply, DOWNLOAD_PAYLOAD,
        [&file](std::span<const std::uint8_t> chunk) -> std::uint16_t {
            const std::size_t written = file.write(chunk);
            if (written < chunk.size()) {
                vxt::print_formatted(
                    "vxt: write error, disk full? Only %u bytes written/%u bytes expected",
                    static_cast<unsigned>(written), static_cast<unsigned>(chunk.size()));
                return vxt::RC_WRITE_FAILED;
            }
            return vxt::RC_OK;
        });
}

}  // namespace vxtcopy
