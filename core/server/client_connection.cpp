#include "core/server/client_connection.h"

#include <array>
#include <utility>

#include "platform/server_socket.h"

namespace server {
namespace {

using Clock = std::chrono::steady_clock;

// close_notify is a few dozen bytes: it goes at once unless the client has
// stopped reading, and such a client is not waited for long.
constexpr int CLOSE_NOTIFY_LIMIT_MS = 1000;

// One TLS record's worth of plaintext: a download's file is read in steps of
// this size and each step goes out as one record.
constexpr std::size_t RECORD_PLAINTEXT = std::size_t{16} * 1024;

int left_ms(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

Opened open_connection(const Limits& limits, const platform::TlsServerContext& tls,
                       platform::Socket socket) {
    ClientConnection connection;
    connection.request_deadline = Clock::now() + std::chrono::milliseconds(limits.request_limit_ms);
    connection.idle_limit_ms = limits.idle_limit_ms;
    // Idle clients cannot hold the places.
    platform::set_idle_limit(socket, connection.idle_limit_ms);
    connection.stream = platform::Stream(std::move(socket));
    if (tls.valid()) {
        platform::TlsAccept accepted = platform::accept_tls(tls, connection.stream.socket(),
                                                            left_ms(connection.request_deadline));
        if (!accepted.session.valid()) {
            return {std::nullopt, accepted.error, {}};
        }
        std::string protocol = platform::tls_protocol(accepted.session);
        connection.stream.set_layer(platform::tls_server_layer(
            std::move(accepted.session), connection.idle_limit_ms, CLOSE_NOTIFY_LIMIT_MS));
        return {std::move(connection), {}, std::move(protocol)};
    }
    return {std::move(connection), {}, {}};
}

void close_connection(ClientConnection& connection) {
    connection.stream.end();
}

bool send_whole(ClientConnection& connection, std::span<const std::uint8_t> bytes) {
    return platform::move_all(
               [&connection](std::span<const std::uint8_t> rest) {
                   return connection.stream.send_some(rest);
               },
               bytes)
               .end == platform::IoEnd::complete;
}

bool send_whole(ClientConnection& connection, std::string_view text) {
    return send_whole(connection,
                      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool receive_request(ClientConnection& connection, std::span<std::uint8_t> buffer) {
    platform::Stream& stream = connection.stream;
    std::size_t received = 0;
    bool complete = true;
    while (received < buffer.size()) {
        const int left = left_ms(connection.request_deadline);
        if (left <= 0 || (!stream.pending() && !platform::wait_readable(stream.socket(), left))) {
            complete = false;
            break;
        }
        // Through TLS a record may arrive in pieces: the receive waits for
        // the rest only until the deadline.
        stream.set_wait_limit(left);
        const long count = stream.receive_some(buffer.subspan(received));
        if (count <= 0) {
            complete = false;
            break;
        }
        received += static_cast<std::size_t>(count);
    }
    stream.set_wait_limit(connection.idle_limit_ms);
    return complete;
}

long receive_some(ClientConnection& connection, std::span<std::uint8_t> buffer) {
    return connection.stream.receive_some(buffer);
}

void set_idle_limit(ClientConnection& connection, int limit_ms) {
    connection.idle_limit_ms = limit_ms;
    platform::set_idle_limit(connection.stream.socket(), limit_ms);
    connection.stream.set_wait_limit(limit_ms);
}

platform::StreamResult send_file_range(ClientConnection& connection,
                                       const platform::SourceFile& source, std::uint64_t offset,
                                       std::size_t count) {
    std::array<std::uint8_t, RECORD_PLAINTEXT> buffer;
    return connection.stream.send_file_range(source, offset, count, buffer);
}

}  // namespace server
