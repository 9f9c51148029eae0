// A VXT session: one connection carrying one VXT_REQ exchange and its payload.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/net/connection.h"
#include "core/vxt/console.h"
#include "core/vxt/result_codes.h"
#include "core/vxt/vxt_req.h"
#include "core/wire_trace/wire_trace.h"
#include "platform/full_io.h"

namespace vxt {

inline constexpr int VXT_PORT = 1235;

// An open session and the local identity that goes into its request.
struct Session {
    net::Connection connection;
    std::string local_host_name;
    std::string local_address_text;
};

// Opens the session; on failure no socket is left open. hang_keys is what
// the connecting line tells the user to press when the server hangs
// ("^C", "^Break then Esc"): each command has its own.
std::uint16_t vxt_connect(std::string_view server, int port, std::string_view hang_keys,
                          Session& session);

// What a line shows for a failure in parentheses: the socket error's text,
// or the fixed words of a TLS failure.
std::string error_words(const net::TransportError& error);

// How a request exchange went: the record sent, and one reply received.
enum class ExchangeEnd {
    replied,      // a whole reply came: its status tells the rest
    send_closed,  // the peer closed before the record was sent whole
    send_failed,  // a send failed
    receive_cut,  // the reply did not come whole (the peer closed, or a receive failed)
};

struct RequestExchange {
    ExchangeEnd end = ExchangeEnd::replied;
    platform::IoResult received;  // how far the reply came
    // The reply's status when one came whole; RC_SEND_FAILED or RC_RECEIVE_FAILED otherwise.
    std::uint16_t result = RC_OK;
};

// Sends the record (its request flag set) and receives exactly one reply
// record into it, without a report: each caller has its own lines. Where
// the reply does not reach, the record keeps the request unless
// clear_before_reply empties it first.
RequestExchange exchange_request(net::Connection& connection, VXT_REQ& record,
                                 bool clear_before_reply);

// The request exchange of the transfer commands: the record is cleared
// before the reply, and a failure is reported with the socket error's text.
// The reply's status, or RC_SEND_FAILED / RC_RECEIVE_FAILED after the report.
std::uint16_t vxt_send_request(net::Connection& connection, VXT_REQ& record);

// How the payload that follows an accepting reply is taken: the ways the
// download, the session list and the TARN report differ.
struct PayloadForm {
    std::size_t buffer_size = 0;  // the most one receive asks for
    // A TARN report's size is read as a signed number: 0x80000000 and up announce nothing.
    bool size_is_signed = false;
    // An early close fails the transfer (with the "vxt: receive error" lines),
    // or merely ends a report shown as it came (a receive that fails still fails).
    bool close_ends_report = false;
    // The trace shows a file as its stream's first and last line, a report in hex.
    bool traced_as_file = false;
    bool dot_per_chunk = false;  // a dot on standard output for each chunk taken
    std::string_view cut_name;   // what the trace calls the payload when it is cut
    std::string_view opening;    // printed once the buffer is there
    std::string_view closing;    // printed at the end, whatever the end
};

// The announced size of the payload behind reply, read as form says.
std::uint32_t announced_payload_size(const VXT_REQ& reply, const PayloadForm& form);

// Reports a payload cut before its announced size (received: the result of
// the receive that stopped it, 0 when the peer closed); the code it ends with.
std::uint16_t end_cut_payload(const net::Connection& connection, const PayloadForm& form,
                              long received, std::uint32_t received_total, std::uint32_t expected);

// Receives the announced payload behind reply through one heap buffer,
// handing each chunk to take (which returns RC_OK or the code to stop with)
// as it comes; no receive asks for more than is still announced, so nothing
// past the payload is taken. The trace gets the payload as form says.
// Returns RC_OK; RC_NO_MEMORY when there is no buffer (nothing is received
// or printed); the code of a cut payload; or the first non-zero code of take.
template <typename Take>
std::uint16_t receive_payload(net::Connection& connection, const VXT_REQ& reply,
                              const PayloadForm& form, Take take) {
    const std::uint32_t expected = announced_payload_size(reply, form);
    std::optional<wire_trace::StreamTrace> stream;
    if (form.traced_as_file) {
        stream.emplace("file stream in", expected);
    }
    wire_trace::PayloadTrace dump("report");
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[form.buffer_size]);
    if (!buffer) {
        if (stream) {
            stream->end(0, 0, "failed");
        }
        return RC_NO_MEMORY;
    }
    print_text(form.opening);
    std::uint32_t received_total = 0;
    std::uint64_t calls = 0;
    std::uint16_t result = RC_OK;
    while (received_total < expected) {
        const std::size_t wanted =
            std::min<std::size_t>(form.buffer_size, expected - received_total);
        const long received = connection.receive_some(std::span(buffer.get(), wanted));
        if (received <= 0) {
            result = end_cut_payload(connection, form, received, received_total, expected);
            break;
        }
        const std::span<const std::uint8_t> chunk(buffer.get(), static_cast<std::size_t>(received));
        ++calls;
        received_total += static_cast<std::uint32_t>(received);
        if (!form.traced_as_file) {
            dump.chunk(chunk);
        }
        result = take(chunk);
        if (result != RC_OK) {
            break;
        }
        if (form.dot_per_chunk) {
            print_dot();
        }
    }
    if (stream) {
        stream->end(received_total, calls, result == RC_OK ? "complete" : "failed");
    } else {
        dump.finish(expected);
    }
    print_text(form.closing);
    return result;
}

}  // namespace vxt
