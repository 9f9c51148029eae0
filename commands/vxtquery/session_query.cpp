#include "commands/vxtquery/session_query.h"

#include <cstdio>
#include <memory>
#include <new>

#include "core/transfer/console.h"
#include "core/transfer/session.h"

namespace vxtquery {

std::uint16_t query_sessions(std::string_view host, int port) {
    vxt::Session session;
    std::uint16_t result = vxt::vxt_connect(host, port, vxt::CONNECTING_BREAK_WITH_CTRL_C, session);
    if (result != vxt::RC_OK) {
        return result;
    }

    vxt::VXT_REQ record;
    vxt::set_command(record, vxt::SESSION_QUERY_REQUEST);
    vxt::set_program(record, "vxtquery");
    vxt::set_client_host(record, session.local_host_name);
    vxt::set_client_ip(record, session.local_address_text);

    result = vxt::vxt_send_request(session.socket, record);
    if (result != vxt::RC_OK) {
        vxt::print_formatted("vxtquery (send request): rc=%u (1: server backleveled)", result);
    } else {
        result = receive_report(session.socket, record);
        if (result != vxt::RC_OK) {
            vxt::print_formatted("vxtcopy (receive data) rc=%u", result);
        }
    }
    session.socket.close();
    return result;
}

std::uint16_t receive_report(const platform::Socket& socket, const vxt::VXT_REQ& reply) {
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[REPORT_BUFFER_SIZE]);
    if (!buffer) {
        return vxt::RC_NO_MEMORY;
    }
    const std::uint32_t expected = vxt::data_size(reply);
    std::uint32_t received_total = 0;
    std::uint16_t result = vxt::RC_OK;
    while (received_total < expected) {
        const long received =
            platform::receive_some(socket, std::span(buffer.get(), REPORT_BUFFER_SIZE));
        if (received <= 0) {
            result = vxt::report_payload_receive_error(received, received_total, expected);
            break;
        }
        vxt::print_text_chunk({buffer.get(), static_cast<std::size_t>(received)});
        received_total += static_cast<std::uint32_t>(received);
    }
    std::printf("\n");
    return result;
}

}  // namespace vxtquery
