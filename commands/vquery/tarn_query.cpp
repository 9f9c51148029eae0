/*
 * Asks a TARN server for its report over VXT and prints it. One record carries the request out and
 * the reply back, and that reply then governs how the payload after it is read. A failed exchange
 * stops before the payload, and the result code of whichever step failed is returned.
 */
#include "commands/vquery/tarn_query.h"

#include <cstdio>
#include <string>

#include "core/vxt/console.h"
#include "core/vxt/session.h"

namespace vquery {

std::uint16_t send_server_request(net::Connection& connection, vxt::VXT_REQ& record) {
    const vxt::RequestExchange exchange = vxt::exchange_request(connection, record, false);
    // Taken right after the exchange, before printing can touch the connection's or the system's
    // error state.
    const int error = connection.last_error().system_error;
    // The switch only reports. The value returned comes from the exchange in every case, including
    // a refusal, which arrives as an ordinary reply.
    switch (exchange.end) {
        case vxt::ExchangeEnd::replied:
            break;
        case vxt::ExchangeEnd::send_closed:
            vxt::print_line("vxt: send error, connection closed by peer.");
            break;
        case vxt::ExchangeEnd::send_failed:
            std::printf("vxt: send error rc=%d\n", error);
            break;
        case vxt::ExchangeEnd::receive_cut:
            std::printf("vxt: receive error rc=%d, nbrcv=%ld\n", error, exchange.received.last);
            break;
    }
    return exchange.result;
}

std::uint16_t tarn_server_query(net::Connection& connection) {
    vxt::VXT_REQ record;
    wire::set(record, vxt::field::command, vxt::SERVER_REQUEST);
    wire::set(record, vxt::field::remote_path, "vquery");
    wire::set(record, vxt::field::client_host, "vquery");
    wire::set(record, vxt::field::client_ip, "255.255.255.255");

    const std::uint16_t result = send_server_request(connection, record);
    // A copy of the name for the messages below, read after the exchange because that is the
    // record's final content.
    const std::string remote(wire::get(record, vxt::field::remote_path));
    if (result != vxt::RC_OK) {
        std::printf("rc=%u vxt_send_request for (%s)\n", result, remote.c_str());
        std::printf("rc=1: function not supported at server side\n");
        return result;
    }
    // Runs only after an accepting reply: the payload follows on the same connection, so the
    // exchange has to be finished first.
    const std::uint16_t report_result = print_server_report(connection, record);
    if (report_result != vxt::RC_OK) {
        // The second field names the temporary file the request would use.
        std::printf("VXT: SERVER_REQUEST %s %s\n", remote.c_str(), "vxt");
    }
    return report_result;
}

std::uint16_t print_server_report(net::Connection& connection, const vxt::VXT_REQ& reply) {
    // Designated initialisers must follow the order in which the members are declared, so a new
    // setting cannot be placed freely. The frames are handed over with the form, not printed here,
    // which leaves their timing to the receiver.
    constexpr vxt::PayloadForm report{.buffer_size = REPORT_BLOCK_SIZE,
                                      .size_is_signed = true,
                                      .close_ends_report = true,
                                      .traced_as_file = false,
                                      .dot_per_chunk = false,
                                      .cut_name = "report",
                                      .opening = HEAD_FRAME,
                                      .closing = END_FRAME};
    // The callback prints a chunk while its span is valid and keeps no reference to it. It returns
    // RC_OK each time because printing reports no result.
    return vxt::receive_payload(connection, reply, report, [](std::span<const std::uint8_t> chunk) {
        vxt::print_text_chunk(chunk);
        return vxt::RC_OK;
    });
}

}  // namespace vquery
