#include "core/vxt/session.h"

#include <cstdio>
#include <span>

#include "core/common/host_lookup.h"
#include "core/vxt/console.h"
#include "core/wire/dotted.h"
#include "core/wire_trace/wire_trace.h"
#include "platform/full_io.h"

namespace vxt {

std::uint16_t vxt_connect(std::string_view server, int port, std::string_view hang_keys,
                          Session& session) {
    // The configuration is settled first: an error in it ends the run before
    // any socket, look-up or connection.
    net::Destination destination = net::plan_destination(server);
    if (!destination.error.empty()) {
        print_formatted("vxt: %s", destination.error.c_str());
        return RC_CONNECT_FAILED;
    }
    const platform::Ipv4Address id =
        common::local_host_identity(session.local_host_name, CLIENT_HOST_WIDTH - 1);
    session.local_address_text = wire::dotted_text(id);

    net::Connection& connection = session.connection;
    if (!connection.create()) {
        print_line("Cannot get socket!");
        return RC_NO_SOCKET;
    }

    const std::string server_name(server);
    const common::ServerAddress found =
        common::server_address(server_name, [&] { print_resolving(server_name); });
    if (!found.address) {
        print_formatted("Unknown host %s", server_name.c_str());
        connection.close();
        return RC_UNKNOWN_HOST;
    }
    // The address found may decide too: a configuration error found then
    // ends the run after the look-up's lines.
    if (!net::plan_for_address(destination, *found.address, found.canonical_name)) {
        print_formatted("vxt: %s", destination.error.c_str());
        connection.close();
        return RC_CONNECT_FAILED;
    }

    print_formatted("Connecting to %s...(%.*s if hang)", server_name.c_str(),
                    static_cast<int>(hang_keys.size()), hang_keys.data());
    switch (connection.open(destination, *found.address, port)) {
        case net::OpenEnd::open:
            return RC_OK;
        case net::OpenEnd::connect_failed:
            print_formatted("Cannot connect to server: %s",
                            socket_error_text(connection.last_error().socket_error));
            connection.close();
            return RC_CONNECT_FAILED;
        case net::OpenEnd::tls_failed:
            print_formatted("vxt: TLS error with %s: %s", server_name.c_str(),
                            connection.last_error().reason.c_str());
            return RC_CONNECT_FAILED;
    }
    return RC_CONNECT_FAILED;
}

std::string error_words(const net::TransportError& error) {
    return error.reason.empty() ? socket_error_text(error.socket_error) : error.reason;
}

// The reply overwrites the request in record, so a caller that still needs request values must
// keep them elsewhere. Printing is left to the caller, which can tell the failures apart by the
// end member.
RequestExchange exchange_request(net::Connection& connection, VXT_REQ& record,
                                 bool clear_before_reply) {
    RequestExchange exchange;
    wire::set(record, field::request_flag, 1);
    const platform::IoResult sent = connection.send_record(VXT_REQ_KIND, record.bytes);
    if (sent.end != platform::IoEnd::complete) {
        // Both cases give RC_SEND_FAILED; only end keeps a close by the peer apart from a failed
        // send.
        exchange.end = sent.end == platform::IoEnd::closed ? ExchangeEnd::send_closed
                                                           : ExchangeEnd::send_failed;
        exchange.result = RC_SEND_FAILED;
        return exchange;
    }
    if (clear_before_reply) {
        // This must stay between send and receive: earlier it would wipe the request, later the
        // reply.
        clear(record);
    }
    // Exactly one record: the payload behind it stays for the payload step.
    exchange.received = connection.receive_record(VXT_REQ_KIND, record.bytes);
    // A partial reply may lack its status, so the field is not read and the fixed code stands in
    // its place.
    if (exchange.received.end != platform::IoEnd::complete) {
        exchange.end = ExchangeEnd::receive_cut;
        exchange.result = RC_RECEIVE_FAILED;
        return exchange;
    }
    // The server's number is passed on as it is and could equal a local code such as 5003. A
    // caller that must know the difference looks at end, which is still replied here.
    exchange.result = wire::get(record, field::status);
    return exchange;
}

// A whole reply prints nothing, even when its status is a refusal; reporting that status is up to
// the caller.
std::uint16_t vxt_send_request(net::Connection& connection, VXT_REQ& record) {
    const RequestExchange exchange = exchange_request(connection, record, true);
    const net::TransportError& error = connection.last_error();
    switch (exchange.end) {
        case ExchangeEnd::replied:
            break;
        case ExchangeEnd::send_closed:
            print_line("vxt: send error, connection closed by peer.");
            break;
        case ExchangeEnd::send_failed:
            print_formatted("vxt: send error (%s)", error_words(error).c_str());
            break;
        case ExchangeEnd::receive_cut:
            // The number of a socket error, or the words of a TLS failure.
            print_formatted("vxt: receive error (%s), nbrcv=%ld totalrcv=%zu sizeof(VXT_REQ)=%zu",
                            error.reason.empty() ? std::to_string(error.socket_error).c_str()
                                                 : error.reason.c_str(),
                            exchange.received.last, exchange.received.count, VXT_REQ_SIZE);
            break;
    }
    return exchange.result;
}

std::uint32_t announced_payload_size(const VXT_REQ& reply, const PayloadForm& form) {
    const std::uint32_t size = wire::get(reply, field::data_size);
    // With a signed size, 0xFFFFFFFF reads as -1 and gives 0, so the loop in receive_payload never
    // starts; unsigned, it would announce 4294967295 bytes.
    if (form.size_is_signed && static_cast<std::int32_t>(size) < 0) {
        return 0;
    }
    return size;
}

std::uint16_t end_cut_payload(const net::Connection& connection, const PayloadForm& form,
                              long received, std::uint32_t received_total, std::uint32_t expected) {
    const net::TransportError& error = connection.last_error();
    // The trace entry comes before the branch, so a report that ends early is recorded although
    // nothing is printed for it.
    wire_trace::transfer_end(wire_trace::Way::received, form.cut_name, received_total, received,
                             expected, net::error_text(error));
    if (form.close_ends_report) {
        // For a report, a close (0) is a normal end, while a negative result still fails, without
        // a message.
        return received < 0 ? RC_RECEIVE_FAILED : RC_OK;
    }
    // A close by the peer prints two lines, this one and then the totals; a failed receive prints
    // only the second.
    if (received == 0) {
        print_formatted("vxt: receive error, connection closed by peer.");
    }
    print_formatted("vxt: receive error (%s) data received/expected: %u/%u bytes",
                    error_words(error).c_str(), received_total, expected);
    return RC_RECEIVE_FAILED;
}

}  // namespace vxt
