#include "commands/vxtquery/session_query.h"

#include <cstdio>

#include "core/common/wire_trace.h"
#include "core/transfer/console.h"
#include "core/transfer/session.h"
#include "platform/full_io.h"

namespace vxtquery {

std::uint16_t query_sessions(std::string_view host, int port) {
    vxt::Session session;
    std::uint16_t result = vxt::vxt_connect(host, port, "^C", session);
    if (result != vxt::RC_OK) {
        return result;
    }

    vxt::VXT_REQ record;
    wire::set(record, vxt::field::command, vxt::SESSION_QUERY_REQUEST);
    wire::set(record, vxt::field::program, "vxtquery");
    wire::set(record, vxt::field::client_host, session.local_host_name);
    wire::set(record, vxt::field::client_ip, session.local_address_text);

    result = vxt::vxt_send_request(session.socket, record);
    if (result != vxt::RC_OK) {
        vxt::print_formatted("vxtquery (send request): rc=%u (1: server backleveled)", result);
    } else {
        result = receive_report(session.socket, record);
        if (result != vxt::RC_OK) {
            vxt::print_formatted("vxtcopy (receive data) rc=%u", result);
        }
    }
    wire_trace::close_connection(session.socket);
    return result;
}

std::uint16_t receive_report(const platform::Socket& socket, const vxt::VXT_REQ& reply) {
    const std::uint32_t expected = wire::get(reply, vxt::field::data_size);
    wire_trace::PayloadTrace trace("report");
    const std::uint16_t result = vxt::receive_payload(
        socket, expected, REPORT_BUFFER_SIZE, [&trace](std::span<const std::uint8_t> chunk) {
            trace.chunk(chunk);
            vxt::print_text_chunk(chunk);
            return vxt::RC_OK;
        });
    trace.finish(expected);
    if (result != vxt::RC_NO_MEMORY) {
        std::printf("\n");
    }
    return result;
}

}  // namespace vxtquery
