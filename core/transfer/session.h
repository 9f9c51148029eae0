// A VXT session: one connection carrying one VXT_REQ exchange and its payload.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "core/transfer/result_codes.h"
#include "core/transfer/vxt_req.h"
#include "platform/socket.h"

namespace vxt {

inline constexpr int VXT_PORT = 1235;

// What the connecting line tells the user to press when the server hangs:
// Ctrl-C (the download and the session query) or Break then Esc (the upload).
enum class HangHint { ctrl_c, break_then_esc };

// An open session and the local identity that goes into its request.
struct Session {
    platform::Socket socket;
    std::string local_host_name;
    std::string local_address_text;
};

// The local host's name ("???" when unknown, at most the client_host width)
// and its host id (all ones when unknown).
platform::Ipv4Address local_host_identity(std::string& name);

// "%u.%u.%u.%u" from the most significant byte down.
std::string address_text(platform::Ipv4Address address);

// Opens the session; on failure no socket is left open.
std::uint16_t vxt_connect(std::string_view server, int port, HangHint hint, Session& session);

// How the exchange reports a failure and treats the record: with socket
// error texts, the record cleared before the reply comes; or with system
// error numbers, the request kept where the reply does not reach.
enum class ExchangeStyle { error_texts_record_cleared, error_numbers_request_kept };

// The request exchange: sends the record and receives the reply into it.
std::uint16_t vxt_send_request(const platform::Socket& socket, VXT_REQ& record,
                               ExchangeStyle style = ExchangeStyle::error_texts_record_cleared);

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
