// The yardstick for the transfer benchmarks: the same exchanges as the
// vxtcopy download and upload and vsend, with the data moved the plain way:
// received into a 16000-byte buffer and written from there, or read into a
// 30000-byte buffer and sent from there.
//
//   plain_client download REMOTE_PATH ADDRESS FILE
//   plain_client upload FILE ADDRESS REMOTE_PATH
//   plain_client vsend FILE ADDRESS
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/peer/peer_records.h"
#include "core/vxt/session.h"
#include "core/vxt/vxt_req.h"
#include "platform/files.h"
#include "platform/full_io.h"
#include "platform/socket.h"

namespace {

constexpr std::size_t CHUNK = 30000;
constexpr std::size_t RECEIVE_CHUNK = 16000;
// What vxtcopy sends without credentials, and what a server with logins
// takes for an anonymous session.
constexpr const char* ANONYMOUS = "anonymous";

// Reads and sends the whole file chunk by chunk; false on any failure.
bool stream_plainly(const platform::Socket& socket, const std::string& path) {
    platform::File file = platform::open_file(path, "rb");
    if (!file) {
        return false;
    }
    auto buffer = std::make_unique<std::uint8_t[]>(CHUNK);
    for (;;) {
        // A short count is still sent, and only a count of zero ends the loop. A file of 70000
        // bytes goes out as 30000, 30000 and 10000, then the zero count leads to ferror, which
        // tells the end of the file from a read error.
        const std::size_t count = std::fread(buffer.get(), 1, CHUNK, file.get());
        if (count == 0) {
            return std::ferror(file.get()) == 0;
        }
        if (platform::send_all(socket, std::span(buffer.get(), count)).end !=
            platform::IoEnd::complete) {
            return false;
        }
    }
}

// Returns one kind of failure: a socket that could not be created or connected comes back closed,
// so callers need only test valid().
platform::Socket connect_to(const char* address, std::uint16_t port) {
    platform::Socket socket = platform::create_stream_socket();
    if (socket.valid() &&
        platform::connect_socket(socket, platform::dotted_to_address(address), port) != 0) {
        socket.close();
    }
    return socket;
}

bool download(const char* remote, const char* address, const std::string& path) {
    platform::Socket socket = connect_to(address, 1235);
    if (!socket.valid()) {
        return false;
    }
    vxt::VXT_REQ record;
    wire::set(record, vxt::field::command, vxt::DOWNLOAD_REQUEST);
    wire::set(record, vxt::field::remote_path, remote);
    wire::set(record, vxt::field::user, ANONYMOUS);
    wire::set(record, vxt::field::request_flag, 1);
    if (platform::send_all(socket, record.bytes).end != platform::IoEnd::complete ||
        platform::receive_exact(socket, record.bytes).end != platform::IoEnd::complete ||
        wire::get(record, vxt::field::status) != 0) {
        return false;
    }
    platform::File file = platform::open_file(path, "wb");
    if (!file) {
        return false;
    }
    auto buffer = std::make_unique<std::uint8_t[]>(RECEIVE_CHUNK);
    std::uint64_t left = wire::get(record, vxt::field::data_size);
    while (left > 0) {
        const long got = platform::receive_some(
            socket, std::span(buffer.get(), std::min<std::uint64_t>(RECEIVE_CHUNK, left)));
        if (got <= 0 || std::fwrite(buffer.get(), 1, static_cast<std::size_t>(got), file.get()) !=
                            static_cast<std::size_t>(got)) {
            return false;
        }
        left -= static_cast<std::uint64_t>(got);
    }
    platform::close_orderly(socket);
    return std::fclose(file.release()) == 0;
}

bool upload(const std::string& path, const char* address, const char* remote) {
    platform::FileStatus status;
    platform::Socket socket = connect_to(address, 1235);
    if (platform::file_status(path, status) != 0 || !socket.valid()) {
        return false;
    }
    vxt::VXT_REQ record;
    wire::set(record, vxt::field::command, vxt::UPLOAD_REQUEST);
    wire::set(record, vxt::field::remote_path, remote);
    wire::set(record, vxt::field::data_size, static_cast<std::uint32_t>(status.size));
    wire::set(record, vxt::field::user, ANONYMOUS);
    wire::set(record, vxt::field::request_flag, 1);
    if (platform::send_all(socket, record.bytes).end != platform::IoEnd::complete ||
        platform::receive_exact(socket, record.bytes).end != platform::IoEnd::complete ||
        wire::get(record, vxt::field::status) != 0) {
        return false;
    }
    return stream_plainly(socket, path) &&
           platform::close_orderly(socket).end != platform::CloseEnd::failed;
}

bool vsend(const std::string& path, const char* address) {
    platform::FileStatus status;
    platform::Socket socket = connect_to(address, 1234);
    if (platform::file_status(path, status) != 0 || !socket.valid()) {
        return false;
    }
    peer::PeerRequest request;
    wire::set(request, peer::request::type, peer::PEER_FILE);
    wire::set(request, peer::file_offer::file_name, path);
    wire::set(request, peer::file_offer::file_size, static_cast<std::uint32_t>(status.size));
    peer::PeerReply reply;
    // Just the acknowledgement is read, not the whole reply record. Waiting for the rest would
    // block, as the server sends no more before the data. The status is looked at only when both
    // transfers were complete.
    if (platform::send_all(socket, request.bytes).end != platform::IoEnd::complete ||
        platform::receive_exact(socket, std::span(reply.bytes).first(peer::PEER_ACK_SIZE)).end !=
            platform::IoEnd::complete ||
        wire::get(reply, peer::reply::status) != 0) {
        return false;
    }
    return stream_plainly(socket, path) &&
           platform::close_orderly(socket).end != platform::CloseEnd::failed;
}

}  // namespace

int main(int argc, char** argv) {
    platform::sock_init();
    bool done = false;
    // argc counts the program name and the verb, so three operands make 5 and the two of vsend
    // make 4. A known verb with the wrong count ends in the usage text and status 2, while a
    // failed transfer gives 1.
    if (argc == 5 && std::strcmp(argv[1], "download") == 0) {
        done = download(argv[2], argv[3], argv[4]);
    } else if (argc == 5 && std::strcmp(argv[1], "upload") == 0) {
        done = upload(argv[2], argv[3], argv[4]);
    } else if (argc == 4 && std::strcmp(argv[1], "vsend") == 0) {
        done = vsend(argv[2], argv[3]);
    } else {
        std::printf(
            "usage: plain_client download REMOTE ADDRESS FILE | upload FILE ADDRESS REMOTE | "
            "vsend FILE ADDRESS\n");
        return 2;
    }
    if (!done) {
        std::printf("plain_client: the transfer failed\n");
    }
    return done ? 0 : 1;
}
