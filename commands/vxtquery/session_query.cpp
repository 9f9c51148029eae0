/*
 * Runs the session query: connects to the server, sends one request record that names this host,
 * and prints the report that follows the reply. query_sessions owns the session for the whole
 * exchange and lends its connection to receive_report. The first step that yields anything but
 * RC_OK ends the query, and its code goes back to the caller.
 */
#include "commands/vxtquery/session_query.h"

#include <cstdio>

#include "core/common/banner.h"
#include "core/vxt/console.h"
#include "core/vxt/session.h"

namespace vxtquery {

void print_usage() {
    common::print_banner("vxtquery");
    std::printf("Query VXT inbound/outbound sessions from a given server.\n");
    std::printf("Usage:\n");
    std::printf("   vxtquery <hostname>\n");
    std::printf("Examples:\n");
    std::printf("  vxtquery vxtserver.example.com\n");
    std::printf("  vxtquery 12.34.56.78\n");
}

std::uint16_t query_sessions(std::string_view host, int port) {
    vxt::Session session;
    // Comes before the record is filled, because the local host name and address written into it
    // are read from the session.
    std::uint16_t result = vxt::vxt_connect(host, port, "^C", session);
    if (result != vxt::RC_OK) {
        return result;
    }

    vxt::VXT_REQ record;
    wire::set(record, vxt::field::command, vxt::SESSION_QUERY_REQUEST);
    wire::set(record, vxt::field::program, "vxtquery");
    wire::set(record, vxt::field::client_host, session.local_host_name);
    wire::set(record, vxt::field::client_ip, session.local_address_text);

    result = vxt::vxt_send_request(session.connection, record);
    if (result != vxt::RC_OK) {
        vxt::print_formatted("vxtquery (send request): rc=%u (1: server backleveled)", result);
        return result;
    }
    // The record passed to vxt_send_request is handed on here as the reply, so nothing may refill
    // it in between.
    result = receive_report(session.connection, record);
    if (result != vxt::RC_OK) {
        // The text this command has always printed here, other command's name and all.
        vxt::print_formatted("vxtcopy (receive data) rc=%u", result);
    }
    return result;
}

std::uint16_t receive_report(net::Connection& connection, const vxt::VXT_REQ& reply) {
    constexpr vxt::PayloadForm report{.buffer_size = REPORT_BUFFER_SIZE,
                                      .size_is_signed = false,
                                      .close_ends_report = false,
                                      .traced_as_file = false,
                                      .dot_per_chunk = false,
                                      .cut_name = "payload",
                                      .opening = "",
                                      .closing = "\n"};
    // The callback answers RC_OK for every chunk, so printing by itself never stops the transfer.
    return vxt::receive_payload(connection, reply, report, [](std::span<const std::uint8_t> chunk) {
        vxt::print_text_chunk(chunk);
        return vxt::RC_OK;
    });
}

}  // namespace vxtquery
