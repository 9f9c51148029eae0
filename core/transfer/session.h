// A VXT session: one connection carrying one VXT_REQ exchange and its payload.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "core/common/wire_trace.h"
#include "core/transfer/result_codes.h"
#include "core/transfer/vxt_req.h"
#include "platform/full_io.h"
#include "platform/socket.h"

namespace vxt {

inline constexpr int VXT_PORT = 1235;

// An open session and the local identity that goes into its request.
struct Session {
    platform::Socket socket;
    std::string local_host_name;
    std::string local_address_text;
};

// Opens the session; on failure no socket is left open. hang_keys is what
// the connecting line tells the user to press when the server hangs
// ("^C", "^Break then Esc"): each command has its own.
std::uint16_t vxt_connect(std::string_view server, int port, std::string_view hang_keys,
                          Session& session);

// A VXT_REQ record (all of it, or the part that moved) into the trace, its
// credentials hidden.
void trace_record(wire_trace::Way way, std::span<const std::uint8_t> bytes);

// How a request exchange went, for its caller's report: the send of the
// record and the receive of the reply.
struct RequestExchange {
    platform::IoResult sent;
    platform::IoResult received;
};

// Sends the record (its request flag set) and receives exactly one reply
// record into it, without a report. Where the reply does not reach, the
// record keeps the request unless clear_before_reply empties it first.
RequestExchange exchange_request(const platform::Socket& socket, VXT_REQ& record,
                                 bool clear_before_reply);

// The request exchange of the transfer commands: the record is cleared
// before the reply, and a failure is reported with the socket error's text.
// The reply's status, or RC_SEND_FAILED / RC_RECEIVE_FAILED after the report.
std::uint16_t vxt_send_request(const platform::Socket& socket, VXT_REQ& record);

// Reports a payload receive that returned 0 (the peer closed) or failed,
// with the bytes received so far; returns RC_RECEIVE_FAILED.
std::uint16_t report_payload_receive_error(long received, std::uint32_t received_total,
                                           std::uint32_t expected);

// Receives the expected payload bytes that follow an accepting reply through
// one heap buffer of buffer_size, handing each chunk to consume as it comes.
// No receive asks for more than is still expected, so nothing past the
// payload is taken and the count cannot pass expected.
// Returns RC_OK; RC_NO_MEMORY when there is no buffer (nothing is received);
// RC_RECEIVE_FAILED after its report; or the first non-zero code of consume.
template <typename Consume>
std::uint16_t receive_payload(const platform::Socket& socket, std::uint32_t expected,
                              std::size_t buffer_size, Consume consume) {
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[buffer_size]);
    if (!buffer) {
        return RC_NO_MEMORY;
    }
    std::uint32_t received_total = 0;
    while (received_total < expected) {
        const std::size_t wanted = std::min<std::size_t>(buffer_size, expected - received_total);
        const long received = platform::receive_some(socket, std::span(buffer.get(), wanted));
        if (received <= 0) {
            return report_payload_receive_error(received, received_total, expected);
        }
        const std::span<const std::uint8_t> chunk(buffer.get(), static_cast<std::size_t>(received));
        if (const std::uint16_t result = consume(chunk); result != RC_OK) {
            return result;
        }
        received_total += static_cast<std::uint32_t>(received);
    }
    return RC_OK;
}

}  // namespace vxt
