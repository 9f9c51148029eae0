#include "commands/vmsg/message.h"

#include <cstdio>
#include <string>
#include "core/common/banner.h"
#include "core/peer/exchange.h"
#include "core/peer/exit_statuses.h"
#include "core/peer/peer_records.h"
#include "core/peer/route.h"
#include "core/wire/dotted.h"

namespace vmsg {
namespace {

constexpr std::size_t MAX_MESSAGE_WORDS = 255;

}  // namespace

void print_usage() {
    common::print_banner("vmsg");
    std::printf("Send a short message to another V user.\n");
    std::printf("Usage: vmsg <hostname> <message>\n");
    std::printf("Examples:\n");
    std::printf("  vmsg vserver.example.com Lunch?\n");
    std::printf("  vmsg 12.34.56.78 Hello\n");
}

// Starts at 2 to skip the program and host names. "Hello there" becomes "Hello there " with a
// closing blank, and that blank counts towards the limit of 255.
std::string join_words(int argc, char** argv) {
    std::string words;
    for (int i = 2; i < argc; ++i) {
        words.append(argv[i]).append(1, ' ');
    }
    return words.substr(0, MAX_MESSAGE_WORDS);
}

std::string message_line(const std::string& words, const std::string& host,
                         platform::Ipv4Address address) {
    return words + " | [" + host + "] [" + wire::dotted_text(address) + "]";
}

const peer::LocalHostLines LOCAL_HOST_LINES{
    [](int error_number) { peer::report_socket_error("gethostname2()", error_number); },
    [](const std::string& name) { std::printf("hostname=(%s)\n", name.c_str()); },
    [] { std::printf("gethostbyname KO\n"); },
};

peer::PeerRequest build_request(const std::string& user_name, const std::string& line,
                                platform::Ipv4Address sender) {
    peer::PeerRequest request;
    peer::set_user_name_field(request, user_name);
    wire::set(request, peer::message::sender_address, sender);
    wire::set(request, peer::message::message_text, line);
    wire::set(request, peer::request::type, peer::PEER_MESSAGE);
    return request;
}

Delivery deliver(net::Connection& connection, const peer::PeerRequest& request) {
    // A partly sent request counts as failed too. It is reported as answered so that the caller
    // does not send again.
    if (peer::send_request(connection, request) != static_cast<long>(peer::PEER_REQUEST_SIZE)) {
        peer::report_socket_error("send()", connection);
        return {true, peer::V_EXIT_NOT_SENT};
    }
    peer::PeerReply acknowledgement;
    const long received = peer::read_acknowledgement(connection, acknowledgement);
    if (received < 0) {
        peer::report_socket_error("req_ack recv()", connection);
        return {true, peer::V_EXIT_RECEIVE_FAILED};
    }
    // No byte at all is the one case marked unanswered. The status beside it carries no verdict.
    if (received == 0) {
        return {false, peer::V_EXIT_OK};
    }
    // Part of an acknowledgement says nothing about the message: never "sent".
    if (received < static_cast<long>(peer::PEER_ACK_SIZE)) {
        std::printf("Invalid protocol, message not sent\n");
        return {true, peer::V_EXIT_NO_ANSWER};
    }
    // The server's own status becomes the exit status and is printed in hexadecimal: 18 shows as
    // x12.
    if (const std::uint16_t status = wire::get(acknowledgement, peer::reply::status); status != 0) {
        std::printf("request rejected by server, status=x%x.\n", status);
        return {true, status};
    }
    std::printf("Message sent.\n");
    return {true, peer::V_EXIT_OK};
}

}  // namespace vmsg
