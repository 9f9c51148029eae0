#include "commands/vxtquery/session_query.h"

#include <cstdio>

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
    platform::close_orderly(session.socket);
    return result;
}

std::uint16_t receive_report(const platform::Socket& socket, const vxt::VXT_REQ& reply) {
    const std::uint16_t result =
        vxt::receive_payload(socket, wire::get(reply, vxt::field::data_size), REPORT_BUFFER_SIZE,
                             [](std::span<const std::uint8_t> chunk) {
                                 vxt::print_text_chunk(chunk);
                                 return vxt::RC_OK;
                             });
    if (result != vxt::RC_NO_MEMORY) {
        std::printf("\n");
    }
    return result;
}

}  // namespace vxtquery
