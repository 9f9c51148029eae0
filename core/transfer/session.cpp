/*
 * Opens the connection of a session and runs its request exchange, reporting failures on the
 * console and as result codes. vxt_connect has to succeed first, since it hands the session its
 * socket; the exchange then sends a record and reads the reply into the same bytes.
 * exchange_request only tells how both halves went, and vxt_send_request turns that into messages
 * and a code. What moves is also noted in the wire trace.
 */
#include "core/transfer/session.h"

#include <cstdio>
#include <span>

#include "core/common/dotted.h"
#include "core/common/host_lookup.h"
#include "core/common/wire_trace.h"
#include "core/transfer/console.h"
#include "platform/full_io.h"

namespace vxt {

void trace_record(wire_trace::Way way, std::span<const std::uint8_t> bytes) {
    // Asked first so that the masked copy and the description are not built when nobody traces.
    // Only the masked bytes are handed over for recording.
    if (wire_trace::active()) {
        wire_trace::record(way, "VXT_REQ", masked_record(bytes), describe_record(bytes));
    }
}

std::uint16_t vxt_connect(std::string_view server, int port, std::string_view hang_keys,
                          Session& session) {
    // The limit is 131, one less than the width of the client host field, which leaves room for a
    // closing zero byte.
    const platform::Ipv4Address id =
        host_lookup::local_host_identity(session.local_host_name, CLIENT_HOST_WIDTH - 1);
    session.local_address_text = dotted_text(id);

    platform::Socket socket = platform::create_stream_socket();
    if (!socket.valid()) {
        print_line("Cannot get socket!");
        return RC_NO_SOCKET;
    }

    // A string_view need not end in a zero byte, and the %s formats below need one.
    const std::string server_name(server);
    const host_lookup::ServerAddress found =
        host_lookup::server_address(server_name, [&] { print_resolving(server_name); });
    if (!found.address) {
        print_formatted("Unknown host %s", server_name.c_str());
        return RC_UNKNOWN_HOST;
    }
    const platform::Ipv4Address address = *found.address;

    print_formatted("Connecting to %s...(%.*s if hang)", server_name.c_str(),
                    static_cast<int>(hang_keys.size()), hang_keys.data());
    const bool connected =
        platform::connect_socket(socket, address, static_cast<std::uint16_t>(port)) == 0;
    wire_trace::connect_outcome(address, port, connected);
    if (!connected) {
        print_formatted("Cannot connect to server: %s", socket_error_text(platform::sock_errno()));
        return RC_CONNECT_FAILED;
    }
    // The session gets the socket only after the connect has succeeded. On the earlier returns the
    // local socket goes out of scope, though the local name and address are already filled in.
    session.socket = std::move(socket);
    return RC_OK;
}

RequestExchange exchange_request(const platform::Socket& socket, VXT_REQ& record,
                                 bool clear_before_reply) {
    RequestExchange exchange;
    wire::set(record, field::request_flag, 1);
    exchange.sent = platform::send_all(socket, record.bytes);
    trace_record(wire_trace::Way::sent, std::span(record.bytes).first(exchange.sent.count));
    wire_trace::transfer_end(wire_trace::Way::sent, "VXT_REQ", exchange.sent, VXT_REQ_SIZE);
    // After an incomplete send no reply is awaited, and received keeps its initial value; callers
    // must look at sent first.
    if (exchange.sent.end != platform::IoEnd::complete) {
        return exchange;
    }
    // Request and reply share one buffer, so this must wait until the send is over. After a short
    // reply the rest of the record is then zero, not old request data.
    if (clear_before_reply) {
        clear(record);
    }
    // Exactly one record: the payload behind it stays for the payload step.
    exchange.received = platform::receive_exact(socket, record.bytes);
    trace_record(wire_trace::Way::received, std::span(record.bytes).first(exchange.received.count));
    wire_trace::transfer_end(wire_trace::Way::received, "VXT_REQ", exchange.received, VXT_REQ_SIZE);
    return exchange;
}

std::uint16_t vxt_send_request(const platform::Socket& socket, VXT_REQ& record) {
    const RequestExchange exchange = exchange_request(socket, record, true);
    if (exchange.sent.end == platform::IoEnd::closed) {
        print_line("vxt: send error, connection closed by peer.");
        return RC_SEND_FAILED;
    }
    if (exchange.sent.end == platform::IoEnd::failed) {
        print_formatted("vxt: send error (%s)", socket_error_text(platform::sock_errno()));
        return RC_SEND_FAILED;
    }
    // A partly received record counts as a failure, so the status is read only from a complete
    // reply.
    if (exchange.received.end != platform::IoEnd::complete) {
        print_formatted("vxt: receive error (%d), nbrcv=%ld totalrcv=%zu sizeof(VXT_REQ)=%zu",
                        platform::sock_errno(), exchange.received.last, exchange.received.count,
                        VXT_REQ_SIZE);
        return RC_RECEIVE_FAILED;
    }
    return wire::get(record, field::status);
}

// Closes the payload's trace entry before it prints. received_total covers the chunks consumed
// before the failing call, and the fixed return code lets receive_payload return this call
// directly.
std::uint16_t report_payload_receive_error(long received, std::uint32_t received_total,
                                           std::uint32_t expected) {
    wire_trace::transfer_end(wire_trace::Way::received, "payload", received_total, received,
                             expected);
    if (received == 0) {
        print_formatted("vxt: receive error, connection closed by peer.");
    }
    print_formatted("vxt: receive error (%s) data received/expected: %u/%u bytes",
                    socket_error_text(platform::sock_errno()), received_total, expected);
    return RC_RECEIVE_FAILED;
}

}  // namespace vxt
