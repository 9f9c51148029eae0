#include "commands/vsend/offer.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include "core/common/banner.h"
#include "core/common/local_entry.h"
#include "core/common/port_text.h"
#include "core/net/file_to_send.h"
#include "core/peer/exchange.h"
#include "core/peer/exit_statuses.h"
#include "core/peer/options.h"
#include "core/peer/peer_records.h"
#include "core/peer/route.h"
#include "platform/files.h"
#include "platform/full_io.h"

namespace vsend {
namespace {

constexpr std::size_t MAX_PORT_TEXT = 255;

// One less than the field width: a name of 255 characters passes and one of 256 is refused.
constexpr std::size_t MAX_REQUEST_FILE_NAME = peer::TEXT_WIDTH - 1;

// Devices, pipes and sockets have no size to announce and may never end.
void print_not_regular(const std::string& file_name) {
    std::printf("vsend: %s is not a regular file\n", file_name.c_str());
}

// Streams exactly the announced bytes after an accepting acknowledgement
// and ends the connection; the exit status.
int send_file_data(net::Connection& connection, const Offer& offer) {
    // check_file() lets a file through that has a status but could not be opened. Such a file is
    // offered all the same, and the failure is reported here, after the server has accepted.
    if (!offer.is_open()) {
        std::printf("Cannot open file (%s)\n", offer.name.c_str());
        return peer::V_EXIT_FAILED;
    }
    const std::unique_ptr<std::uint8_t[]> buffer = net::make_send_buffer();
    if (!buffer) {
        std::printf("vsend: not enough memory for the transfer buffer\n");
        return peer::V_EXIT_FAILED;
    }
    // Loses nothing, because check_file() has refused sizes that do not fit the 32-bit field.
    const auto file_size = static_cast<std::uint32_t>(offer.size);
    std::printf("Sending %s (total %lu bytes)", offer.name.c_str(),
                static_cast<unsigned long>(file_size));
    // The line has no newline yet, so it is flushed to be visible before the dots.
    std::fflush(stdout);

    // The size passed is the announced one, not whatever the file holds now. A file that shrinks
    // or grows in the meantime is thus noticed and gets its own ending below.
    const net::AnnouncedStream stream = net::send_announced(
        connection, offer, file_size, std::span(buffer.get(), common::SEND_CHUNK_SIZE), [] {
            std::printf(".");
            std::fflush(stdout);
        });
    if (stream.end == net::AnnouncedEnd::send_failed) {
        peer::report_socket_error("req_ack send()", connection);
        return peer::V_EXIT_FAILED;
    }
    // The server waits for every announced byte and takes no more.
    if (stream.end == net::AnnouncedEnd::source_short) {
        std::printf("\nvsend: only %lu of %lu bytes could be read from %s\n",
                    static_cast<unsigned long>(stream.sent), static_cast<unsigned long>(file_size),
                    offer.name.c_str());
        return peer::V_EXIT_FAILED;
    }
    if (stream.end == net::AnnouncedEnd::source_longer) {
        std::printf("\nvsend: %s holds more than the %lu bytes announced\n", offer.name.c_str(),
                    static_cast<unsigned long>(file_size));
        return peer::V_EXIT_FAILED;
    }
    // The server closes once it holds every byte; a reset instead means it did not take them.
    if (connection.close().end == platform::CloseEnd::failed) {
        std::printf("\n");
        peer::report_socket_error("req_ack send()", connection);
        return peer::V_EXIT_FAILED;
    }
    // Printed only after the close succeeded, so the user never reads "sent" for data the server
    // reset.
    std::printf("\n%s sent (%lu bytes)\n", offer.name.c_str(),
                static_cast<unsigned long>(stream.sent));
    return peer::V_EXIT_OK;
}

// The size and date of a file that could not be opened, by its name; false
// when the name has no status.
bool describe_by_name(Offer& offer) {
    platform::FileStatus file_status;
    if (platform::file_status(offer.name, file_status) != 0) {
        return false;
    }
    // Size and date come from two lookups: the status gives the size, and the directory entry
    // gives the date and time. When the first lookup fails, the offer is left as it was.
    offer.size = file_status.size;
    platform::FILEFINDBUF3 entry;
    common::find_local_entry(offer.name, entry);  // no entry: the date and time stay zero
    offer.date = entry.fdateLastWrite;
    offer.time = entry.ftimeLastWrite;
    return true;
}

}  // namespace

// Only a failure to read the host name is reported. The two null entries keep vsend silent about
// the name itself and about one that does not resolve.
const peer::LocalHostLines LOCAL_HOST_LINES{
    [](int error_number) { peer::report_socket_error("gethostname()", error_number); },
    nullptr,
    nullptr,
};

void print_usage() {
    common::print_banner("vsend");
    std::printf("Send a file to another V user.\n");
    std::printf("Usage: vsend <filename> -h<hostname>\n");
    std::printf("Examples:\n");
    std::printf("   vsend d:\\tmp\\myfile.dat -hvserver.example.com\n");
    std::printf("   vsend \"d:\\tmp\\file with long name.c\" -h12.34.56.78\n");
}

Arguments read_arguments(int argc, char** argv) {
    Arguments arguments;
    // The colons mean that both letters take an argument, as in -hserver or -p 1236. An option
    // that is not given leaves its string empty: the caller rejects an empty host, and an empty
    // port stands for the default.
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

// Only the two V ports are accepted. Empty text gives the default and "1236" gives 1236, both
// leaving status alone, while "80" sets status and returns no value.
std::optional<int> choose_port(const std::string& port_text, int& status) {
    if (port_text.empty()) {
        return peer::V_PORT;
    }
    const int number = common::port_number(port_text);
    if (number != peer::V_PORT && number != peer::V_SECOND_PORT) {
        std::printf("Unsupported port value %d\n", number);
        status = peer::V_EXIT_UNSUPPORTED_PORT;
        return std::nullopt;
    }
    return number;
}

// The acknowledgement is read before any data goes out, so a refused offer costs one request
// record and no file traffic.
int offer_file(net::Connection& connection, const peer::PeerRequest& request, const Offer& offer) {
    const long sent = peer::send_request(connection, request);
    if (sent != static_cast<long>(peer::PEER_REQUEST_SIZE)) {
        peer::report_socket_error("send()", connection);
        return static_cast<int>(sent);
    }
    peer::PeerReply acknowledgement;
    const long received = peer::read_acknowledgement(connection, acknowledgement);
    if (received < 0) {
        peer::report_socket_error("req_ack recv()", connection);
        return peer::V_EXIT_RECEIVE_FAILED;
    }
    // A whole acknowledgement, or none at all: part of one accepts nothing.
    const bool whole = received == static_cast<long>(peer::PEER_ACK_SIZE);
    // The status field is read in either case but believed only when the acknowledgement is whole,
    // as a cut one may end before or inside that field.
    if (const std::uint16_t rejected = wire::get(acknowledgement, peer::reply::status);
        whole && rejected != 0) {
        std::printf("request rejected by server, status=x%x\n", rejected);
        return rejected;
    }
    const auto file_size = static_cast<std::uint32_t>(offer.size);
    // The server must repeat the size. An offer of 1000 bytes needs x000003e8 back, and anything
    // else suggests the peer did not understand the request. A silent close or a cut
    // acknowledgement ends here as well, and the values printed then do not come from a full
    // answer.
    if (!whole || wire::get(acknowledgement, peer::reply::file_size) != file_size) {
        std::printf("File size mismatch, req/ret: x%08lx/x%08lx (or protocol error)\n",
                    static_cast<unsigned long>(file_size),
                    static_cast<unsigned long>(wire::get(acknowledgement, peer::reply::file_size)));
        std::printf("You may want to retry vsend with -p1236 option.\n");
        return peer::V_EXIT_FAILED;
    }
    return send_file_data(connection, offer);
}

int check_file(const std::string& file_name, Offer& offer) {
    offer = net::open_file_to_send(file_name);
    // An unopened file of unknown kind is refused at once. One of a known kind gets a second
    // chance through its name, which still yields the size and date to announce.
    if (!offer.is_open() &&
        (offer.source.kind == platform::FileKind::unknown || !describe_by_name(offer))) {
        std::printf("cannot open file (%s)\n", file_name.c_str());
        return peer::V_EXIT_NO_FILE_STATUS;
    }
    // Refused and not shortened, because the server would store the data under a different name.
    if (file_name.size() > MAX_REQUEST_FILE_NAME) {
        std::printf("vsend: file name longer than 255 characters (%s)\n", file_name.c_str());
        return peer::V_EXIT_FAILED;
    }
    // Guards every later cast of the size to 32 bits. Without it, a file of 4 GiB plus 10 bytes
    // would be announced as 10.
    if (offer.size > common::LARGEST_ANNOUNCED_SIZE) {
        std::printf("vsend: %s is too large to send (4 GiB or more)\n", file_name.c_str());
        return peer::V_EXIT_FAILED;
    }
    if (offer.source.kind == platform::FileKind::other) {
        print_not_regular(file_name);
        return peer::V_EXIT_FAILED;
    }
    return peer::V_EXIT_OK;
}

// Expects an offer that passed check_file(), which has bounded both the name and the size.
peer::PeerRequest offer_request(const std::string& user_name, const Offer& offer,
                                platform::Ipv4Address sender) {
    peer::PeerRequest request;
    peer::set_user_name_field(request, user_name);
    wire::set(request, peer::file_offer::sender_address, sender);
    wire::set(request, peer::file_offer::file_name, offer.name);
    // The same cast is used when offer_file() compares the echoed size, so both sides of that
    // comparison are formed alike.
    wire::set(request, peer::file_offer::file_size, static_cast<std::uint32_t>(offer.size));
    wire::set(request, peer::file_offer::file_date, offer.date);
    wire::set(request, peer::file_offer::file_time, offer.time);
    // The type tells the server how to read the record, whose layout serves messages and status
    // queries too.
    wire::set(request, peer::request::type, peer::PEER_FILE);
    return request;
}

}  // namespace vsend
