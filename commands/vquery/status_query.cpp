#include "commands/vquery/status_query.h"

#include <cstdio>
#include <string>
#include "commands/vquery/tarn_query.h"
#include "core/common/banner.h"
#include "core/peer/connection.h"
#include "core/peer/exit_statuses.h"
#include "core/peer/options.h"
#include "core/peer/peer_records.h"

namespace vquery {
void print_usage() {
    print_banner("vquery");
    std::printf("Query status of an V server.\n");
    std::printf("Usage: vquery <hostname>\n");
    std::printf("   or  vquery -r <TARN_server_hostname>\n");
    std::printf("Examples:\n");
    std::printf("  vquery vserver.example.com\n");
    std::printf("  vquery 12.34.56.78\n");
    std::printf("  vquery -r tarnserver\n");
}

Arguments read_arguments(int argc, char** argv) {
    Arguments arguments;
    peer::read_command_line(
        argc, argv, "r",
        [&](const char* word) {
            arguments.server_name = std::string(word).substr(0, peer::MAX_SERVER_NAME);
        },
        [&](char letter, const char*) {
            arguments.tarn_mode = arguments.tarn_mode || letter == 'r';
        });
    return arguments;
}

int query_v_server(net::Connection& connection) {
    peer::PeerRequest request;
    peer::set_user_name_field(request, "sender_name");
    wire::set(request, peer::request::type, peer::PEER_STATUS_QUERY);
    if (peer::send_request(connection, request) != static_cast<long>(peer::PEER_REQUEST_SIZE)) {
        peer::report_socket_error("send()", connection);
        return peer::V_EXIT_NOT_SENT;
    }
    std::printf("Receiving data from server... (Ctrl-C if hang)\n");
    peer::PeerReply reply;
    const platform::IoResult received = peer::read_status_reply(connection, reply);
    if (received.end == platform::IoEnd::closed) {
        std::printf("Invalid protocol/port\n");
    } else if (received.end == platform::IoEnd::failed) {
        peer::report_socket_error("recv()", connection);
        return peer::V_EXIT_RECEIVE_FAILED;
    }
    if (const std::uint16_t status = wire::get(reply, peer::reply::status); status != 0) {
        std::printf("request rejected by server, status=x%x\n", status);
        return status;
    }
    const std::string_view report = wire::get(reply, peer::reply::report);
    std::printf("%s", vquery::HEAD_FRAME);
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::printf("%s", vquery::END_FRAME);
    return peer::V_EXIT_OK;
}

}  // namespace vquery
