#include "core/net/connection.h"

#include <utility>

#include "core/wire_trace/wire_trace.h"

namespace net {
namespace {

std::size_t moved_count(long result) {
    return result > 0 ? static_cast<std::size_t>(result) : 0;
}

void trace_record(wire_trace::Way way, const wire::RecordKind& kind,
                  std::span<const std::uint8_t> bytes) {
    wire_trace::record(way, kind.name, wire::masked(bytes, kind), wire::describe(bytes, kind));
}

}  // namespace

std::string error_text(const TransportError& error) {
    if (!error.reason.empty()) {
        return error.reason;
    }
    return wire_trace::socket_error(error.socket_error);
}

std::optional<TransportError> start_sockets() {
    if (platform::sock_init() != 0) {
        return TransportError{platform::sock_errno(), platform::socket_system_errno(), {}};
    }
    return std::nullopt;
}

Connection::Connection(platform::Socket connected)
    : socket_(std::move(connected)), connected_(socket_.valid()) {}

Connection::~Connection() {
    close();
}

Connection::Connection(Connection&& other) noexcept
    : socket_(std::move(other.socket_)),
      connected_(std::exchange(other.connected_, false)),
      last_error_(std::move(other.last_error_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        socket_ = std::move(other.socket_);
        connected_ = std::exchange(other.connected_, false);
        last_error_ = std::move(other.last_error_);
    }
    return *this;
}

void Connection::note_outcome() {
    last_error_ = {platform::sock_errno(), platform::socket_system_errno(), {}};
}

bool Connection::create() {
    close();
    socket_ = platform::create_stream_socket();
    note_outcome();
    return socket_.valid();
}

bool Connection::connect(platform::Ipv4Address address, int port) {
    connected_ = platform::connect_socket(socket_, address, static_cast<std::uint16_t>(port)) == 0;
    note_outcome();
    if (wire_trace::active()) {
        wire_trace::connect_outcome(address, port, connected_, error_text(last_error_));
    }
    return connected_;
}

platform::IoResult Connection::send_record(const wire::RecordKind& kind,
                                           std::span<const std::uint8_t> bytes) {
    const platform::IoResult sent = platform::send_all(socket_, bytes);
    note_record(wire_trace::Way::sent, kind, bytes, sent);
    return sent;
}

platform::IoResult Connection::send_record_at_once(const wire::RecordKind& kind,
                                                   std::span<const std::uint8_t> bytes) {
    platform::IoResult sent;
    sent.last = platform::send_some(socket_, bytes);
    sent.count = std::min(moved_count(sent.last), bytes.size());
    if (sent.count < bytes.size()) {
        // A short send ends here as well: the peer takes the record in one piece or not at all.
        sent.end = sent.last == 0 ? platform::IoEnd::closed : platform::IoEnd::failed;
    }
    note_record(wire_trace::Way::sent, kind, bytes, sent);
    return sent;
}

platform::IoResult Connection::receive_record(const wire::RecordKind& kind,
                                              std::span<std::uint8_t> buffer) {
    const platform::IoResult received = platform::receive_exact(socket_, buffer);
    note_record(wire_trace::Way::received, kind, buffer, received);
    return received;
}

void Connection::note_record(wire_trace::Way way, const wire::RecordKind& kind,
                             std::span<const std::uint8_t> record,
                             const platform::IoResult& moved) {
    note_outcome();
    if (wire_trace::active()) {
        trace_record(way, kind, record.first(moved.count));
        wire_trace::transfer_end(way, kind.name, moved, record.size(), error_text(last_error_));
    }
}

long Connection::receive_some(std::span<std::uint8_t> buffer) {
    const long received = platform::receive_some(socket_, buffer);
    note_outcome();
    return received;
}

platform::StreamResult Connection::send_file_range(const platform::SourceFile& source,
                                                   std::uint64_t offset, std::size_t count,
                                                   std::span<std::uint8_t> buffer) {
    const platform::StreamResult sent =
        platform::send_file_range(socket_, source, offset, count, buffer);
    note_outcome();
    return sent;
}

void Connection::hold_partial_segments(bool on) {
    platform::hold_partial_segments(socket_, on);
}

platform::CloseResult Connection::close() {
    if (!is_open()) {
        connected_ = false;
        socket_.close();
        return {};
    }
    connected_ = false;
    const platform::CloseResult closed = platform::close_orderly(socket_);
    last_error_ = {closed.error,
                   closed.end == platform::CloseEnd::failed ? platform::socket_system_errno() : 0,
                   {}};
    if (wire_trace::active()) {
        wire_trace::closed(closed, error_text(last_error_));
    }
    return closed;
}

}  // namespace net
