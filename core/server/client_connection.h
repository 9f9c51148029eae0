// A client's connection to a server, in the clear or through TLS: every
// byte the server code moves goes through its stream, which alone knows
// which.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/server/limits.h"
#include "platform/full_io.h"
#include "platform/socket.h"
#include "platform/source_file.h"
#include "platform/stream.h"
#include "platform/tls_server.h"

namespace server {

struct ClientConnection {
    platform::Stream stream;
    // How long one send or receive may wait.
    int idle_limit_ms = 0;
    // The request record must have arrived by then; a TLS handshake spends
    // from the same time.
    std::chrono::steady_clock::time_point request_deadline;
};

// An accepted socket made a client's connection, or why not.
struct Opened {
    std::optional<ClientConnection> connection;
    std::string tls_error;     // the handshake's failure when there is no connection
    std::string tls_protocol;  // what the TLS session speaks ("TLSv1.3"); empty in the clear
};

// Takes an accepted socket: sets its limits and, when tls is valid(), makes
// the handshake; on failure the socket is closed and tls_error says why.
Opened open_connection(const Limits& limits, const platform::TlsServerContext& tls,
                       platform::Socket socket);
// Ends TLS with close_notify; the socket closes when the connection goes.
void close_connection(ClientConnection& connection);

// Sends all bytes; false when the connection failed.
bool send_whole(ClientConnection& connection, std::span<const std::uint8_t> bytes);
bool send_whole(ClientConnection& connection, std::string_view text);
// Receives exactly buffer.size() bytes before the request deadline; false
// when the connection ended first or the time ran out.
bool receive_request(ClientConnection& connection, std::span<std::uint8_t> buffer);
// One receive: the count, 0 when the client has closed, -1 on failure or
// when the idle limit passed.
long receive_some(ClientConnection& connection, std::span<std::uint8_t> buffer);
// Makes a send or receive that waits longer than limit_ms fail.
void set_idle_limit(ClientConnection& connection, int limit_ms);
// Sends count bytes of the file from offset: in the clear straight from the
// file where the system can, through TLS in records read from it.
platform::StreamResult send_file_range(ClientConnection& connection,
                                       const platform::SourceFile& source, std::uint64_t offset,
                                       std::size_t count);

}  // namespace server
