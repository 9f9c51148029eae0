/*
 * Moves records and files over one socket, with or without TLS on top, and keeps the outcome of
 * the latest step. A caller makes the socket with create() and connects it with open(), which maps
 * the port and runs start_tls() before any record goes out. From then on sends and receives go
 * through stream_, so they are the same code with or without a TLS layer. A step first stores its
 * outcome in last_error_ and then traces it, because the trace text is built from that value.
 * create(), move assignment and the destructor all call close(), which may be repeated: on a
 * connection that is not open it only tidies up.
 */
#include "core/net/connection.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/wire/dotted.h"
#include "core/wire_trace/wire_trace.h"
#include "platform/socket.h"

namespace net {
namespace {

// Both 0 (closed) and a negative result (failed) mean that nothing moved. Without the test, -1
// would turn into the largest std::size_t.
std::size_t moved_count(long result) {
    return result > 0 ? static_cast<std::size_t>(result) : 0;
}

void trace_record(wire_trace::Way way, const wire::RecordKind& kind,
                  std::span<const std::uint8_t> bytes) {
    wire_trace::record(way, kind.name, wire::masked(bytes, kind), wire::describe(bytes, kind));
}

}  // namespace

std::string error_text(const TransportError& error) {
    // The reason decides the form, the numbers count only without one: "handshake failed" with the
    // detail "bad record" gives "handshake failed (bad record)".
    if (!error.reason.empty()) {
        return error.detail.empty() ? error.reason : error.reason + " (" + error.detail + ")";
    }
    return wire_trace::socket_error(error.socket_error);
}

std::optional<TransportError> start_sockets() {
    if (platform::sock_init() != 0) {
        return TransportError{platform::sock_errno(), platform::socket_system_errno(), {}, {}};
    }
    return std::nullopt;
}

// stream_ is declared before connected_ in the class, so it is already built when connected_ asks
// it; the order of the two members matters. An invalid socket gives a connection that is not open.
Connection::Connection(platform::Socket connected)
    : stream_(std::move(connected)), connected_(stream_.valid()) {}

Connection::~Connection() {
    // The result is dropped here. A caller that needs to know how the close ended calls close()
    // itself, and this call then finds nothing open.
    close();
}

// Taking connected_ away from other makes its destructor follow the quiet path of close(): no
// drain and no trace line for a connection it no longer owns.
Connection::Connection(Connection&& other) noexcept
    : stream_(std::move(other.stream_)),
      connected_(std::exchange(other.connected_, false)),
      address_(other.address_),
      tls_host_(std::move(other.tls_host_)),
      last_error_(std::move(other.last_error_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    // Without this test a self-assignment would close the very connection it is meant to keep.
    if (this != &other) {
        close();
        stream_ = std::move(other.stream_);
        connected_ = std::exchange(other.connected_, false);
        address_ = other.address_;
        tls_host_ = std::move(other.tls_host_);
        last_error_ = std::move(other.last_error_);
    }
    return *this;
}

// Runs after successes too, so last_error_ alone does not tell whether a step failed; the step's
// own result does. TLS is asked first because its own failures are no socket errors, and the
// socket numbers would not explain them.
void Connection::note_outcome() {
    const platform::TlsFailure failure = platform::tls_failure(stream_);
    if (failure != platform::TlsFailure::none) {
        last_error_ = {0, 0, tls_failure_text(failure, tls_host_),
                       platform::tls_library_reason(stream_)};
        return;
    }
    last_error_ = {platform::sock_errno(), platform::socket_system_errno(), {}, {}};
}

bool Connection::create() {
    // Lets a retry call create() again on the same object: the socket of a failed connect is ended
    // here before the new one takes its place.
    close();
    stream_ = platform::Stream(platform::create_stream_socket());
    note_outcome();
    return stream_.valid();
}

bool Connection::connect(platform::Ipv4Address address, int port) {
    // port has to lie within 0 to 65535, as the cast keeps only the low 16 bits.
    connected_ =
        platform::connect_socket(stream_.socket(), address, static_cast<std::uint16_t>(port)) == 0;
    // Kept for start_tls(), which checks the certificate against it when the host was typed as an
    // address.
    address_ = address;
    note_outcome();
    if (wire_trace::active()) {
        wire_trace::connect_outcome(address, port, connected_, error_text(last_error_));
    }
    return connected_;
}

namespace {

// "DNS:name" or "IP:address" (IPv6 as eight hexadecimal groups).
std::string alt_name_text(const platform::TlsAltName& name) {
    if (!name.is_address) {
        return "DNS:" + name.name;
    }
    const std::vector<std::uint8_t>& bytes = name.address;
    if (bytes.size() == 4) {
        // The first byte is the most significant: 10, 0, 0, 1 make 0x0A000001. Each is widened
        // before the shift, since a byte of 128 or more shifted by 24 would not fit a signed int.
        return "IP:" + wire::dotted_text(std::uint32_t{bytes[0]} << 24 |
                                         std::uint32_t{bytes[1]} << 16 |
                                         std::uint32_t{bytes[2]} << 8 | bytes[3]);
    }
    // Any other length is no address and is shown by its size, such as "IP:(5 bytes)". The test
    // also keeps the loop below, which reads bytes in pairs, within the vector.
    if (bytes.size() != 16) {
        return "IP:(" + std::to_string(bytes.size()) + " bytes)";
    }
    // No colon here, since each group brings its own: bytes 20 01 0d b8 (hexadecimal) begin
    // "IP:2001:db8". Leading zeros are dropped, and a zero group stays "0". A group is at most
    // ffff, so four characters always hold it.
    std::string text = "IP";
    for (std::size_t at = 0; at < bytes.size(); at += 2) {
        std::array<char, 4> group{};
        const std::to_chars_result end = std::to_chars(group.data(), group.data() + group.size(),
                                                       bytes[at] << 8 | bytes[at + 1], 16);
        text += ':';
        text.append(group.data(), end.ptr);
    }
    return text;
}

// The names a certificate is checked against, or the common mistake of a
// certificate that has none.
std::string alt_names_text(const std::vector<platform::TlsAltName>& names) {
    if (names.empty()) {
        return "none (the common name is not used)";
    }
    std::string text;
    for (const platform::TlsAltName& name : names) {
        text += (text.empty() ? "" : ", ") + alt_name_text(name);
    }
    return text;
}

// The handshake's lines in the trace: what was asked, what the server showed,
// and how it ended.
void trace_handshake(const Destination& destination, const platform::TlsPeer& peer,
                     const platform::TlsHandshake& handshake, platform::TlsFailure failure,
                     const TransportError& error) {
    const tls_config::Block& block = destination.settings.block;
    // start_tls() fills either the name or the address, so an empty name means that the address is
    // what gets checked.
    std::string checked = peer.expected_name.empty()
                              ? "address " + wire::dotted_text(peer.expected_address)
                              : "name " + peer.expected_name;
    wire_trace::event({"tls: handshake with ", destination.host, ", SNI ",
                       peer.sni_name.empty() ? std::string("none") : peer.sni_name,
                       ", certificate checked for ", checked, ", trust from ",
                       block.ca ? block.ca->resolved : std::string("the system's store"), ", ",
                       std::to_string(peer.pins.size()), " pin(s), client certificate ",
                       block.cert ? block.cert->resolved : std::string("none")});
    // A handshake can end before a cipher or a certificate is known, so each group of facts is
    // written only when it has something to show.
    const platform::TlsHandshakeFacts& facts = handshake.facts;
    if (!facts.cipher.empty()) {
        wire_trace::event({"tls: protocol ", facts.protocol, ", cipher ", facts.cipher});
    }
    if (!facts.subject.empty() || !facts.issuer.empty()) {
        wire_trace::event({"tls: server certificate subject ", facts.subject});
        wire_trace::event({"tls: server certificate issuer ", facts.issuer});
        wire_trace::event(
            {"tls: server certificate alternative names ", alt_names_text(facts.alt_names)});
        wire_trace::event(
            {"tls: server certificate valid from ", facts.valid_from, " to ", facts.valid_until});
        wire_trace::event({"tls: server public key ", facts.pin});
    }
    if (!facts.verification.empty()) {
        wire_trace::event({"tls: verification ", facts.verification});
    }
    if (handshake.established) {
        wire_trace::event("tls: established");
        return;
    }
    wire_trace::event({"tls: failed: ", error_text(error)});
    if (failure == platform::TlsFailure::timed_out) {
        // A server in the clear waits for the rest of what it takes for its request.
        wire_trace::event(
            "tls: most often the port speaks in the clear (see port in vxt-tls.conf(5))");
    }
}

}  // namespace

OpenEnd Connection::open(const Destination& destination, platform::Ipv4Address address, int port) {
    // connect() gets the mapped port, so that is also the one the trace shows.
    if (!connect(address, destination.port_for(static_cast<std::uint16_t>(port)))) {
        return OpenEnd::connect_failed;
    }
    return start_tls(destination) ? OpenEnd::open : OpenEnd::tls_failed;
}

bool Connection::start_tls(const Destination& destination) {
    if (!destination.tls) {
        return true;
    }
    const tls_config::Block& block = destination.settings.block;
    platform::TlsPeer peer;
    // The block's verify-name wins over the typed host. Whichever branch runs, only one of
    // expected_name and expected_address is set.
    if (!block.verify_name.empty()) {
        // An address given here is checked as the address it is.
        const platform::Ipv4Address named = platform::dotted_to_address(block.verify_name.c_str());
        if (named != platform::UNKNOWN_ADDRESS) {
            peer.expected_address = named;
        } else {
            peer.expected_name = block.verify_name;
        }
    } else if (platform::dotted_to_address(destination.host.c_str()) != platform::UNKNOWN_ADDRESS) {
        // Any text that reads as an address (127.1 and 0x7f.1 too) is one:
        // the address connected to is checked, and no name is sent.
        peer.expected_address = address_;
    } else {
        // Checked and sent without the root's dot (a name in SNI has none).
        peer.expected_name = std::string(tls_config::unrooted(destination.host));
    }
    // SNI follows the checked name: a verify-name is also the name sent to the server, and a check
    // by address leaves it empty.
    peer.sni_name = peer.expected_name;
    peer.pins = block.pins;
    platform::TlsHandshake handshake =
        platform::start_tls_client(destination.context, stream_.socket(), peer);
    // A mismatch names the name that was checked, not the address typed.
    tls_host_ = block.verify_name.empty() ? std::string(tls_config::unrooted(destination.host))
                                          : block.verify_name;
    platform::TlsFailure failure = platform::TlsFailure::none;
    if (!handshake.established) {
        failure = platform::tls_failure(handshake.session);
        // A handshake that was not established must not be reported as none, so a missing cause
        // becomes the general failure.
        if (failure == platform::TlsFailure::none) {
            failure = platform::TlsFailure::failed;
        }
        // note_outcome() cannot serve here: it asks stream_, which does not have this session yet.
        // The reason is read before the session is released below.
        last_error_ = {0, 0, tls_failure_text(failure, tls_host_),
                       platform::tls_library_reason(handshake.session)};
    }
    if (wire_trace::active()) {
        trace_handshake(destination, peer, handshake, failure, last_error_);
    }
    if (!handshake.established) {
        // Nothing of ours went out: the connection ends without more words.
        handshake.session = {};
        // With connected_ off, a later close() takes its quiet path and leaves last_error_ alone,
        // so the reason for the failure survives.
        connected_ = false;
        stream_.end();
        return false;
    }
    // The session moves into the layer only now, after every check has passed; from here on
    // stream_ sends and receives through it.
    stream_.set_layer(platform::tls_client_layer(std::move(handshake.session)));
    return true;
}

platform::IoResult Connection::send_record(const wire::RecordKind& kind,
                                           std::span<const std::uint8_t> bytes) {
    const platform::IoResult sent = platform::move_all(
        [this](std::span<const std::uint8_t> rest) { return stream_.send_some(rest); }, bytes);
    note_record(wire_trace::Way::sent, kind, bytes, sent);
    return sent;
}

platform::IoResult Connection::send_record_at_once(const wire::RecordKind& kind,
                                                   std::span<const std::uint8_t> bytes) {
    platform::IoResult sent;
    sent.last = stream_.send_some(bytes);
    // The count is held within the record because note_record() takes that many bytes from its
    // front. For a record of 64 bytes, a result of 40 gives count 40 and failed, 0 gives closed,
    // and -1 gives count 0 and failed.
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
    // After a cut only the first received.count bytes of buffer come from the peer, and only those
    // are traced.
    const platform::IoResult received = platform::move_all(
        [this](std::span<std::uint8_t> rest) { return stream_.receive_some(rest); }, buffer);
    note_record(wire_trace::Way::received, kind, buffer, received);
    return received;
}

void Connection::note_record(wire_trace::Way way, const wire::RecordKind& kind,
                             std::span<const std::uint8_t> record,
                             const platform::IoResult& moved) {
    // Comes first so that the outcome kept is that of the move, not of anything the tracing does;
    // error_text() below reads it.
    note_outcome();
    if (wire_trace::active()) {
        trace_record(way, kind, record.first(moved.count));
        wire_trace::transfer_end(way, kind.name, moved, record.size(), error_text(last_error_));
    }
}

long Connection::receive_some(std::span<std::uint8_t> buffer) {
    const long received = stream_.receive_some(buffer);
    // The next step overwrites this outcome, so a caller that gets a negative count reads
    // last_error() before doing anything else.
    note_outcome();
    return received;
}

platform::StreamResult Connection::send_file_range(const platform::SourceFile& source,
                                                   std::uint64_t offset, std::size_t count,
                                                   std::span<std::uint8_t> buffer) {
    // No position is kept here: the caller advances offset by what was sent, as send_announced()
    // does.
    const platform::StreamResult sent = stream_.send_file_range(source, offset, count, buffer);
    note_outcome();
    return sent;
}

void Connection::hold_partial_segments(bool on) {
    // last_error_ is left untouched on purpose: send_announced() switches this off after its loop,
    // and the reason for a failed send must still be there afterwards.
    platform::hold_partial_segments(stream_.socket(), on);
}

platform::CloseResult Connection::close() {
    // last_error_ stays as it was on this path, so closing again does not wipe out an earlier
    // reason.
    if (!is_open()) {
        connected_ = false;
        stream_.end();
        return {};
    }
    connected_ = false;
    const platform::CloseResult closed = stream_.close();
    // The system's number is read only for a failed close; after any other end it could belong to
    // an older call.
    last_error_ = {closed.error,
                   closed.end == platform::CloseEnd::failed ? platform::socket_system_errno() : 0,
                   {},
                   {}};
    // Failed without a socket error means that TLS itself failed. It has to be asked before
    // stream_.end() lets go of the layer.
    if (closed.end == platform::CloseEnd::failed && closed.error == 0) {
        note_outcome();  // a failure on TLS's own account: its words
    }
    stream_.end();
    if (wire_trace::active()) {
        wire_trace::closed(closed, error_text(last_error_));
    }
    return closed;
}

}  // namespace net
