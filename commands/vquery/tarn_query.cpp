#include "commands/vquery/tarn_query.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "core/common/wire_trace.h"
#include "core/transfer/console.h"
#include "core/transfer/session.h"
#include "platform/full_io.h"

namespace vquery {

namespace {

// The exchange and the report on the connection; the result code.
std::uint16_t query_on(const platform::Socket& socket) {
    vxt::VXT_REQ record;
    wire::set(record, vxt::field::command, vxt::SERVER_REQUEST);
    wire::set(record, vxt::field::remote_path, "vquery");
    wire::set(record, vxt::field::client_host, "vquery");
    wire::set(record, vxt::field::client_ip, "255.255.255.255");

    const std::uint16_t result = send_server_request(socket, record);
    const std::string remote(wire::get(record, vxt::field::remote_path));
    if (result != vxt::RC_OK) {
        std::printf("rc=%u vxt_send_request for (%s)\n", result, remote.c_str());
        std::printf("rc=1: function not supported at server side\n");
        return result;
    }
    const std::uint16_t report_result = print_server_report(socket, record);
    if (report_result != vxt::RC_OK) {
        // The second field names the temporary file the request would use.
        std::printf("VXT: SERVER_REQUEST %s %s\n", remote.c_str(), "vxt");
    }
    return report_result;
}

}  // namespace

std::uint16_t send_server_request(const platform::Socket& socket, vxt::VXT_REQ& record) {
    const vxt::RequestExchange exchange = vxt::exchange_request(socket, record, false);
    if (exchange.sent.end == platform::IoEnd::closed) {
        vxt::print_line("vxt: send error, connection closed by peer.");
        return vxt::RC_SEND_FAILED;
    }
    if (exchange.sent.end == platform::IoEnd::failed) {
        std::printf("vxt: send error rc=%d\n", platform::socket_system_errno());
        return vxt::RC_SEND_FAILED;
    }
    if (exchange.received.end != platform::IoEnd::complete) {
        std::printf("vxt: receive error rc=%d, nbrcv=%ld\n", platform::socket_system_errno(),
                    exchange.received.last);
        return vxt::RC_RECEIVE_FAILED;
    }
    return wire::get(record, vxt::field::status);
}

std::uint16_t tarn_server_query(platform::Socket socket) {
    const std::uint16_t result = query_on(socket);
    wire_trace::close_connection(socket);
    return result;
}

std::uint16_t print_server_report(const platform::Socket& socket, const vxt::VXT_REQ& reply) {
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[REPORT_BLOCK_SIZE]);
    if (!buffer) {
        return vxt::RC_NO_MEMORY;
    }
    std::printf("%s", HEAD_FRAME);
    // The announced size is read as a signed number: 0x80000000 and up announce nothing.
    const auto announced = static_cast<std::int32_t>(wire::get(reply, vxt::field::data_size));
    std::int64_t printed = 0;
    std::uint16_t result = vxt::RC_OK;
    wire_trace::PayloadTrace trace("report");
    while (announced > printed) {
        // Never past the announced report: what follows it is not report text.
        const auto wanted = static_cast<std::size_t>(
            std::min<std::int64_t>(REPORT_BLOCK_SIZE, announced - printed));
        const long received = platform::receive_some(socket, std::span(buffer.get(), wanted));
        if (received <= 0) {
            wire_trace::transfer_end(wire_trace::Way::received, "report",
                                     static_cast<std::size_t>(printed), received,
                                     static_cast<std::size_t>(announced));
            if (received < 0) {
                result = vxt::RC_RECEIVE_FAILED;
            }
            break;
        }
        const std::span<const std::uint8_t> chunk(buffer.get(), static_cast<std::size_t>(received));
        trace.chunk(chunk);
        vxt::print_text_chunk(chunk);
        printed += received;
    }
    trace.finish(static_cast<std::uint64_t>(std::max<std::int32_t>(announced, 0)));
    buffer.reset();
    std::printf("%s", END_FRAME);
    return result;
}

}  // namespace vquery
