#include "commands/vquery/status_query.h"

#include <cstdio>
#include <string>

#include "commands/vquery/tarn_query.h"
#include "core/peer/exchange.h"
#include "core/peer/exit_statuses.h"
#include "core/peer/peer_records.h"
#include "core/peer/route.h"

namespace vquery {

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
    // A refusal is decided before the opening frame is printed, so a rejected query shows no
    // frames.
    if (const std::uint16_t status = wire::get(reply, peer::reply::status); status != 0) {
        std::printf("request rejected by server, status=x%x\n", status);
        return status;
    }
    const std::string_view report = wire::get(reply, peer::reply::report);
    std::printf("%s", vquery::HEAD_FRAME);
    // The report is a view with a length, so it is written by count: it need not end in a null,
    // and a percent sign in it is plain text.
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::printf("%s", vquery::END_FRAME);
    return peer::V_EXIT_OK;
}

}  // namespace vquery
