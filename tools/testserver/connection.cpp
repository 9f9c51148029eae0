// A client's connection, in the clear or through TLS: the one place that
// knows which. The clear path makes the same system calls it always made.
#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "platform/full_io.h"
#include "platform/server_socket.h"
#include "platform/tls_server.h"
#include "tools/testserver/server.h"

namespace testserver {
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

bool tls_send_whole(ClientConnection& connection, std::span<const std::uint8_t> bytes) {
    return platform::move_all(
               [&](std::span<const std::uint8_t> rest) {
                   return platform::tls_send_some(connection.tls, rest, connection.idle_limit_ms);
               },
               bytes)
               .end == platform::IoEnd::complete;
}

}  // namespace

std::optional<ClientConnection> open_connection(const Context& context, platform::Socket socket) {
    ClientConnection connection;
    connection.request_deadline =
        Clock::now() + std::chrono::milliseconds(context.settings.request_limit_ms);
    connection.idle_limit_ms = context.settings.idle_limit_ms;
    // Idle clients cannot hold the places.
    platform::set_idle_limit(socket, connection.idle_limit_ms);
    connection.socket = std::move(socket);
    if (context.tls.valid()) {
        platform::TlsAccept accepted = platform::accept_tls(context.tls, connection.socket,
                                                            left_ms(connection.request_deadline));
        if (!accepted.session.valid()) {
            log(context, "TLS handshake failed: " + accepted.error);
            return std::nullopt;
        }
        connection.tls = std::move(accepted.session);
    }
    return connection;
}

void close_connection(ClientConnection& connection) {
    if (connection.tls.valid()) {
        platform::tls_close(connection.tls, CLOSE_NOTIFY_LIMIT_MS);
    }
}

bool send_whole(ClientConnection& connection, std::span<const std::uint8_t> bytes) {
    if (connection.tls.valid()) {
        return tls_send_whole(connection, bytes);
    }
    return platform::send_all(connection.socket, bytes).end == platform::IoEnd::complete;
}

bool send_whole(ClientConnection& connection, std::string_view text) {
    return send_whole(connection,
                      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool receive_request(ClientConnection& connection, std::span<std::uint8_t> buffer) {
    const bool tls = connection.tls.valid();
    std::size_t received = 0;
    while (received < buffer.size()) {
        const int left = left_ms(connection.request_deadline);
        const bool ready = tls && platform::tls_pending(connection.tls);
        if (left <= 0 || (!ready && !platform::wait_readable(connection.socket, left))) {
            return false;
        }
        // Through TLS a record may arrive in pieces: the receive waits for
        // the rest only until the deadline.
        const long count =
            tls ? platform::tls_receive_some(connection.tls, buffer.subspan(received), left)
                : platform::receive_some(connection.socket, buffer.subspan(received));
        if (count <= 0) {
            return false;
        }
        received += static_cast<std::size_t>(count);
    }
    return true;
}

long receive_some(ClientConnection& connection, std::span<std::uint8_t> buffer) {
    if (connection.tls.valid()) {
        return platform::tls_receive_some(connection.tls, buffer, connection.idle_limit_ms);
    }
    return platform::receive_some(connection.socket, buffer);
}

void set_idle_limit(ClientConnection& connection, int limit_ms) {
    connection.idle_limit_ms = limit_ms;
    platform::set_idle_limit(connection.socket, limit_ms);
}

platform::StreamResult send_file_range(ClientConnection& connection,
                                       const platform::SourceFile& source, std::uint64_t offset,
                                       std::size_t count) {
    if (!connection.tls.valid()) {
        return platform::send_file_range(connection.socket, source, offset, count, {});
    }
    platform::StreamResult result;
    std::array<std::uint8_t, RECORD_PLAINTEXT> buffer;
    while (result.sent < count) {
        const std::size_t wanted = std::min(buffer.size(), count - result.sent);
        const long read =
            platform::read_source_at(source, offset + result.sent, std::span(buffer).first(wanted));
        if (read <= 0) {
            result.end =
                read == 0 ? platform::StreamEnd::source_ended : platform::StreamEnd::source_failed;
            return result;
        }
        if (!tls_send_whole(connection, std::span(buffer).first(static_cast<std::size_t>(read)))) {
            result.end = platform::StreamEnd::send_failed;
            return result;
        }
        result.sent += static_cast<std::size_t>(read);
    }
    return result;
}

}  // namespace testserver
