#include "commands/vsend/offer.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include "core/common/announced_stream.h"
#include "core/common/banner.h"
#include "core/common/port_text.h"
#include "core/common/wire_trace.h"
#include "core/peer/connection.h"
#include "core/peer/exit_statuses.h"
#include "core/peer/options.h"
#include "core/peer/peer_records.h"
#include "platform/files.h"
#include "platform/full_io.h"
#include "platform/packed_time.h"
#include "platform/socket.h"
#include "platform/source_file.h"

namespace vsend {
namespace {

constexpr std::size_t MAX_PORT_TEXT = 255;

constexpr std::size_t MAX_REQUEST_FILE_NAME = peer::TEXT_WIDTH - 1;

// Devices, pipes and sockets have no size to announce and may never end.
void print_not_regular(const std::string& file_name) {
    std::printf("vsend: %s is not a regular file\n", file_name.c_str());
}

// Streams exactly the announced bytes after an accepting acknowledgement
// and ends the connection; the exit status.
int send_file_data(peer::PeerConnection& connection, const std::string& file_name,
                   const platform::SourceFile& source, std::uint32_t file_size) {
    if (!source.fd.valid()) {
        std::printf("Cannot open file (%s)\n", file_name.c_str());
        return peer::V_EXIT_FAILED;
    }
    // Where the file cannot go straight to the socket, it goes through this buffer.
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[SEND_CHUNK_SIZE]);
    if (!buffer) {
        std::printf("vsend: not enough memory for the transfer buffer\n");
        return peer::V_EXIT_FAILED;
    }
    std::printf("Sending %s (total %lu bytes)", file_name.c_str(),
                static_cast<unsigned long>(file_size));
    std::fflush(stdout);

    const AnnouncedStream stream = stream_announced(connection.socket, source, file_size,
                                                    std::span(buffer.get(), SEND_CHUNK_SIZE), [] {
                                                        std::printf(".");
                                                        std::fflush(stdout);
                                                    });
    if (stream.end == AnnouncedEnd::send_failed) {
        peer::report_socket_error("req_ack send()");
        return peer::V_EXIT_FAILED;
    }
    // The server waits for every announced byte and takes no more.
    if (stream.end == AnnouncedEnd::source_short) {
        std::printf("\nvsend: only %lu of %lu bytes could be read from %s\n",
                    static_cast<unsigned long>(stream.sent), static_cast<unsigned long>(file_size),
                    file_name.c_str());
        return peer::V_EXIT_FAILED;
    }
    if (stream.end == AnnouncedEnd::source_longer) {
        std::printf("\nvsend: %s holds more than the %lu bytes announced\n", file_name.c_str(),
                    static_cast<unsigned long>(file_size));
        return peer::V_EXIT_FAILED;
    }
    // The server closes once it holds every byte; a reset instead means it did not take them.
    if (wire_trace::close_connection(connection.socket).end == platform::CloseEnd::failed) {
        std::printf("\n");
        peer::report_socket_error("req_ack send()");
        return peer::V_EXIT_FAILED;
    }
    std::printf("\n%s sent (%lu bytes)\n", file_name.c_str(),
                static_cast<unsigned long>(stream.sent));
    return peer::V_EXIT_OK;
}

// The size and date of a file that could not be opened, by its name; false
// when the name has no status.
bool describe_by_name(Offer& offer, std::uint64_t& size) {
    platform::FileStatus file_status;
    if (platform::file_status(offer.file_name, file_status) != 0) {
        return false;
    }
    size = file_status.size;
    platform::FILEFINDBUF3 entry;
    peer::find_file_info(offer.file_name, entry);  // no entry: the date and time stay zero
    offer.date = entry.fdateLastWrite;
    offer.time = entry.ftimeLastWrite;
    return true;
}

}  // namespace

void print_usage() {
    print_banner("vsend");
    std::printf("Send a file to another V user.\n");
    std::printf("Usage: vsend <filename> -h<hostname>\n");
    std::printf("Examples:\n");
    std::printf("   vsend d:\\tmp\\myfile.dat -hvserver.example.com\n");
    std::printf("   vsend \"d:\\tmp\\file with long name.c\" -h12.34.56.78\n");
}

Arguments read_arguments(int argc, char** argv) {
    Arguments arguments;
    peer::read_command_line(
        argc, argv, "h:p:",
        // The file name is kept whole: a cut one would name another file.
        [&](const char* word) { arguments.file_name = word; },
        [&](char letter, const char* argument) {
            if (letter == 'h') {
                arguments.server_name = std::string(argument).substr(0, peer::MAX_SERVER_NAME);
            } else if (letter == 'p') {
                arguments.port_text = std::string(argument).substr(0, MAX_PORT_TEXT);
            }
        });
    return arguments;
}

std::optional<int> choose_port(const std::string& port_text, int& status) {
    if (port_text.empty()) {
        return peer::V_PORT;
    }
    const int number = port_number(port_text);
    if (number != peer::V_PORT && number != peer::V_SECOND_PORT) {
        std::printf("Unsupported port value %d\n", number);
        status = peer::V_EXIT_UNSUPPORTED_PORT;
        return std::nullopt;
    }
    return number;
}

int offer_file(peer::PeerConnection& connection, const peer::PeerRequest& request,
               const std::string& file_name, const platform::SourceFile& source,
               std::uint32_t file_size) {
    const long sent = peer::send_request(connection.socket, request);
    if (sent != static_cast<long>(peer::PEER_REQUEST_SIZE)) {
        peer::report_socket_error("send()");
        return static_cast<int>(sent);
    }
    peer::PeerReply acknowledgement;
    const long received = peer::read_acknowledgement(connection.socket, acknowledgement);
    if (received < 0) {
        peer::report_socket_error("req_ack recv()");
        return peer::V_EXIT_RECEIVE_FAILED;
    }
    // A whole acknowledgement, or none at all: part of one accepts nothing.
    const bool whole = received == static_cast<long>(peer::PEER_ACK_SIZE);
    if (const std::uint16_t rejected = wire::get(acknowledgement, peer::reply::status);
        whole && rejected != 0) {
        std::printf("request rejected by server, status=x%x\n", rejected);
        return rejected;
    }
    if (!whole || wire::get(acknowledgement, peer::reply::file_size) != file_size) {
        std::printf("File size mismatch, req/ret: x%08lx/x%08lx (or protocol error)\n",
                    static_cast<unsigned long>(file_size),
                    static_cast<unsigned long>(wire::get(acknowledgement, peer::reply::file_size)));
        std::printf("You may want to retry vsend with -p1236 option.\n");
        return peer::V_EXIT_FAILED;
    }
    return send_file_data(connection, file_name, source, file_size);
}

int check_file(const std::string& file_name, Offer& offer) {
    offer.file_name = file_name;
    offer.source = platform::open_source(file_name);
    std::uint64_t size = offer.source.size;
    if (offer.source.fd.valid()) {
        platform::time_to_packed(offer.source.modified, offer.date, offer.time);
    } else if (offer.source.kind == platform::FileKind::unknown || !describe_by_name(offer, size)) {
        std::printf("cannot open file (%s)\n", file_name.c_str());
        return peer::V_EXIT_NO_FILE_STATUS;
    }
    if (file_name.size() > MAX_REQUEST_FILE_NAME) {
        std::printf("vsend: file name longer than 255 characters (%s)\n", file_name.c_str());
        return peer::V_EXIT_FAILED;
    }
    if (size > LARGEST_ANNOUNCED_SIZE) {
        std::printf("vsend: %s is too large to send (4 GiB or more)\n", file_name.c_str());
        return peer::V_EXIT_FAILED;
    }
    if (offer.source.kind == platform::FileKind::other) {
        print_not_regular(file_name);
        return peer::V_EXIT_FAILED;
    }
    offer.size = static_cast<std::uint32_t>(size);
    return peer::V_EXIT_OK;
}

int connect_to_server(const std::string& server_name, int port, platform::Ipv4Address& sender,
                      peer::PeerConnection& connection) {
    if (const int started = peer::start_sockets(); started != peer::V_EXIT_OK) {
        return started;
    }
    std::string local_host;
    sender = peer::local_host_address(local_host);
    platform::Ipv4Address server = platform::UNKNOWN_ADDRESS;
    if (const int resolved = peer::resolve_server(server_name, server);
        resolved != peer::V_EXIT_OK) {
        return resolved;
    }
    return peer::connect_with_fallback(server, port, connection);
}

peer::PeerRequest offer_request(const std::string& user_name, const Offer& offer,
                                platform::Ipv4Address sender) {
    peer::PeerRequest request;
    peer::set_user_name_field(request, user_name);
    wire::set(request, peer::file_offer::sender_address, sender);
    wire::set(request, peer::file_offer::file_name, offer.file_name);
    wire::set(request, peer::file_offer::file_size, offer.size);
    wire::set(request, peer::file_offer::file_date, offer.date);
    wire::set(request, peer::file_offer::file_time, offer.time);
    wire::set(request, peer::request::type, peer::PEER_FILE);
    return request;
}

}  // namespace vsend
