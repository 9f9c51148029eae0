// The connection of a run: the one owner of its byte stream (the socket,
// and TLS over it when the destination asks), and the only code that sends,
// receives, streams a file or closes on it. Each step traces itself; a cut
// or failed one leaves its reason in last_error(), which the commands'
// lines read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/destination.h"
#include "core/wire/record_text.h"
#include "core/wire_trace/wire_trace.h"
#include "platform/full_io.h"
#include "platform/socket.h"
#include "platform/source_file.h"
#include "platform/stream.h"
#include "platform/tls_client.h"

namespace net {

// Why the last step on a connection failed, one value whatever the
// transport: a socket error fills both numbers; a transport layered over
// the socket that fails on its own account (no socket error) leaves them 0
// and says why in reason.
struct TransportError {
    int socket_error = 0;  // 10000 plus the BSD number of the condition; 0: none
    int system_error = 0;  // the system's own number for it
    std::string reason;    // a failure that is no socket error; empty for a socket error
    std::string detail;    // with reason: the transport's own words for it, for the trace
};

// The trace's words for a failure: its reason (and its detail), or
// "socket error N (text)".
std::string error_text(const TransportError& error);

// Starts the socket layer: nothing when it is ready, else why not.
std::optional<TransportError> start_sockets();

// How Connection::open ended: which of its two steps failed, if any.
enum class OpenEnd {
    open,
    connect_failed,  // the TCP connect: a new attempt needs a new socket
    tls_failed,      // the handshake: the connection is closed, and final
};

class Connection {
  public:
    Connection() = default;
    // Takes a socket that is connected already.
    explicit Connection(platform::Socket connected);
    // An open connection ends as close() ends it; a socket that never
    // connected is only closed.
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;

    // A new socket for connect(); false when none can be had.
    [[nodiscard]] bool create();
    // Connects the socket made by create(); the attempt and its outcome go
    // into the trace. False when it failed; a new attempt needs a new socket.
    [[nodiscard]] bool connect(platform::Ipv4Address address, int port);
    // Connects the socket made by create() to address, at the port the
    // destination maps port to, and then, when the destination asks for
    // TLS, runs the handshake with every check of the server before
    // anything else goes out; each step traced. A failed handshake closes
    // the connection at once (nothing was sent that an orderly close would
    // keep) and says why in last_error().reason, in the fixed words of
    // tls_failure_text(); a failed connect leaves the socket to close().
    [[nodiscard]] OpenEnd open(const Destination& destination, platform::Ipv4Address address,
                               int port);
    bool is_open() const { return connected_ && stream_.valid(); }

    // A record sent whole, or as far as it went; traced as its kind shows it
    // (its secret masked) and, when cut, with how the send ended.
    platform::IoResult send_record(const wire::RecordKind& kind,
                                   std::span<const std::uint8_t> bytes);
    // The same in one send operation, for a peer that takes a record only as one.
    platform::IoResult send_record_at_once(const wire::RecordKind& kind,
                                           std::span<const std::uint8_t> bytes);
    // Exactly buffer.size() bytes of a record, or as many as came before the
    // peer closed or a receive failed; traced the same way.
    platform::IoResult receive_record(const wire::RecordKind& kind, std::span<std::uint8_t> buffer);

    // One receive operation, untraced (a payload's loop traces as a whole):
    // the count, 0 when the peer has closed, negative on failure. Under TLS
    // it fills the buffer unless the stream ends first (tls_client_layer).
    long receive_some(std::span<std::uint8_t> buffer);

    // Sends count bytes of the file from offset (see platform::send_file_range).
    platform::StreamResult send_file_range(const platform::SourceFile& source, std::uint64_t offset,
                                           std::size_t count, std::span<std::uint8_t> buffer);
    // While on, partial segments are held back so that a stream of small
    // steps goes out in full segments.
    void hold_partial_segments(bool on);

    // Ends the sending side, drains what the peer still sends until it
    // closes, and closes; traced. A connection already closed, or never
    // connected, ends clean at once with no trace line.
    platform::CloseResult close();

    const TransportError& last_error() const { return last_error_; }

  private:
    // The handshake of open(): true for a destination in the clear, with
    // nothing done.
    [[nodiscard]] bool start_tls(const Destination& destination);
    // Keeps the outcome of the call just made: a socket error, or TLS's own failure.
    void note_outcome();
    // Keeps the outcome of a record's move and traces the part that moved.
    void note_record(wire_trace::Way way, const wire::RecordKind& kind,
                     std::span<const std::uint8_t> record, const platform::IoResult& moved);

    platform::Stream stream_;
    bool connected_ = false;
    platform::Ipv4Address address_ = platform::UNKNOWN_ADDRESS;  // connected to
    std::string tls_host_;                                       // the name a TLS failure names
    TransportError last_error_;
};

}  // namespace net
