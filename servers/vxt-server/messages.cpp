/*
 * Turns each message struct into a flat byte record and back. Constant tables give the place and
 * width of the fields, and one namespace per record kind holds its table, which a static_assert
 * ties to the record's size. An encode function checks the texts where a cut would matter, starts
 * from a zeroed record and puts the fields in. Its decode counterpart checks kind and exact size
 * first, then the ranges that later casts and sums rely on, and copies the values out. Longer
 * texts travel apart as payload chunks, their total size announced in an earlier record.
 */
#include "servers/vxt-server/messages.h"

#include <algorithm>
#include <array>

#include "core/wire/wire.h"

namespace vxt_server {
namespace {

using wire::Field;
using wire::FieldKind;
using wire::NumberField;
using wire::TextField;
using Bytes = std::span<const std::uint8_t>;

// The first two bytes of a record, at the same place in each layout, so that kind_of can read them
// before the rest of the layout is known.
constexpr NumberField<std::uint16_t> KIND{{"kind", 0, 2, FieldKind::u16}};

// A server's limits, as four numbers from offset on.
struct LimitFields {
    // The three times are ints in server::Limits and travel as unsigned numbers. A negative one
    // therefore arrives as a huge value, which get_limits refuses: -1 becomes 4294967295, far past
    // a day.
    NumberField<std::uint32_t> request_limit_ms;
    NumberField<std::uint32_t> idle_limit_ms;
    NumberField<std::uint32_t> stream_window_ms;
    NumberField<std::uint32_t> stream_minimum;
};
// Takes up 16 bytes from offset on, so the field after it starts at offset + 16: limit_fields(4)
// in setup ends where certificate_size begins, at 20, and limit_fields(8) in start ends at 24.
constexpr LimitFields limit_fields(std::size_t offset) {
    return {{{"request_limit_ms", offset, 4, FieldKind::u32}},
            {{"idle_limit_ms", offset + 4, 4, FieldKind::u32}},
            {{"stream_window_ms", offset + 8, 4, FieldKind::u32}},
            {{"stream_minimum", offset + 12, 4, FieldKind::u32}}};
}

void put_limits(std::span<std::uint8_t> record, const LimitFields& fields,
                const server::Limits& limits) {
    wire::put(record, fields.request_limit_ms, static_cast<std::uint32_t>(limits.request_limit_ms));
    wire::put(record, fields.idle_limit_ms, static_cast<std::uint32_t>(limits.idle_limit_ms));
    wire::put(record, fields.stream_window_ms, static_cast<std::uint32_t>(limits.stream_window_ms));
    // The minimum is 64 bits wide in Limits and 32 here. It is capped rather than cast, since a
    // cast would keep only the low half: 4294967296 would arrive as 0, which is no minimum at all.
    wire::put(
        record, fields.stream_minimum,
        static_cast<std::uint32_t>(std::min<std::uint64_t>(limits.stream_minimum, UINT32_MAX)));
}

// Limits beyond a day are no limits a sender of ours writes.
std::optional<server::Limits> get_limits(Bytes record, const LimitFields& fields) {
    constexpr std::uint32_t DAY_MS = 86'400'000;
    server::Limits limits;
    const std::uint32_t times[] = {wire::get(record, fields.request_limit_ms),
                                   wire::get(record, fields.idle_limit_ms),
                                   wire::get(record, fields.stream_window_ms)};
    // Zero is refused along with the too long, so what passes is between 1 and 86400000 and fits
    // an int in the casts below. stream_minimum is not checked: any value of it, zero included, is
    // accepted.
    if (std::ranges::any_of(times, [](std::uint32_t ms) { return ms == 0 || ms > DAY_MS; })) {
        return std::nullopt;
    }
    limits.request_limit_ms = static_cast<int>(times[0]);
    limits.idle_limit_ms = static_cast<int>(times[1]);
    limits.stream_window_ms = static_cast<int>(times[2]);
    limits.stream_minimum = wire::get(record, fields.stream_minimum);
    return limits;
}

// A 64-bit number as two 32-bit halves, the low one first.
struct WideField {
    // The halves are fields of their own because the layouts here are built of numbers of at most
    // 32 bits. Both must be listed in the record's LAYOUT.
    NumberField<std::uint32_t> low;
    NumberField<std::uint32_t> high;
};
void put_wide(std::span<std::uint8_t> record, const WideField& field, std::uint64_t value) {
    // The cast keeps the low 32 bits. 5 GiB, 5368709120, goes out as low 1073741824 and high 1.
    wire::put(record, field.low, static_cast<std::uint32_t>(value));
    wire::put(record, field.high, static_cast<std::uint32_t>(value >> 32));
}
std::uint64_t get_wide(Bytes record, const WideField& field) {
    // The high half is widened before the shift, since shifting a 32-bit number by 32 is
    // undefined. The shift binds tighter than the |, so high 1 and low 1073741824 give 5368709120
    // again.
    return std::uint64_t{wire::get(record, field.high)} << 32 | wire::get(record, field.low);
}

// A text that fits its field with its terminating zero, and holds none.
bool fits(TextField field, std::string_view text) {
    // Strictly less, to leave room for the zero: a field of 64 takes at most 63 bytes. A zero
    // inside the text would end it early for the reader, who would then act on a shorter name or
    // path than the one sent. An empty text fits.
    return text.size() < field.field.width && text.find('\0') == std::string_view::npos;
}

// A new record of size bytes that says it is kind.
Message new_record(MessageKind kind, std::size_t size) {
    // Starting from zeros matters: the reserved bytes are not written by the encode functions, so
    // they go out as zero and not as leftover memory.
    Message record(size, 0);
    wire::put(std::span(record), KIND, static_cast<std::uint16_t>(kind));
    return record;
}

bool is_record(Bytes message, MessageKind kind, std::size_t size) {
    // The size must match exactly, not merely suffice. The field reads that follow in the decode
    // functions rely on this check having come first, as they do no bounds check of their own.
    return message.size() == size && kind_of(message) == kind;
}

// A request record held inside a message at field.
void put_request(std::span<std::uint8_t> record, const Field& field, const vxt::VXT_REQ& request) {
    // Only the field's offset is used; the length is that of request.bytes. The record must
    // already have its full size, since the copy does not grow it.
    std::ranges::copy(request.bytes, record.begin() + static_cast<std::ptrdiff_t>(field.offset));
}
vxt::VXT_REQ get_request(Bytes record, const Field& field) {
    vxt::VXT_REQ request;
    std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(field.offset), request.bytes.size(),
                request.bytes.begin());
    return request;
}

namespace setup {
// The flags take a byte each and are written as 0 or 1; the decoder takes any value but 0 as true.
constexpr NumberField<std::uint8_t> tls_only{{"tls_only", 2, 1, FieldKind::u8}};
constexpr NumberField<std::uint8_t> change_identity{{"change_identity", 3, 1, FieldKind::u8}};
constexpr LimitFields limits = limit_fields(4);
constexpr NumberField<std::uint32_t> certificate_size{{"certificate_size", 20, 4, FieldKind::u32}};
constexpr NumberField<std::uint32_t> key_size{{"key_size", 24, 4, FieldKind::u32}};
constexpr TextField preauth_user{{"preauth_user", 28, 64, FieldKind::text}};
// Offsets are written out by hand, each the sum of what comes before: 28 + 64 = 92 here, and 92 +
// 1024 = 1116 for the next field. Widening one field means moving those after it and SIZE as well.
constexpr TextField preauth_root{{"preauth_root", 92, 1024, FieldKind::text}};
constexpr NumberField<std::uint32_t> refusal_delay_ms{
    {"refusal_delay_ms", 1116, 4, FieldKind::u32}};
constexpr std::size_t SIZE = 1120;
constexpr Field LAYOUT[] = {KIND.field,
                            tls_only.field,
                            change_identity.field,
                            limits.request_limit_ms.field,
                            limits.idle_limit_ms.field,
                            limits.stream_window_ms.field,
                            limits.stream_minimum.field,
                            certificate_size.field,
                            key_size.field,
                            preauth_user.field,
                            preauth_root.field,
                            refusal_delay_ms.field};
// Fails the build when the table and SIZE do not agree. A new field must be added to LAYOUT too,
// or the check knows nothing of it.
static_assert(wire::tiles(LAYOUT, SIZE));
}  // namespace setup

namespace login {
constexpr NumberField<std::uint16_t> command{{"command", 2, 2, FieldKind::u16}};
constexpr NumberField<std::uint8_t> transport{{"transport", 4, 1, FieldKind::u8}};
constexpr NumberField<std::uint8_t> has_credentials{{"has_credentials", 5, 1, FieldKind::u8}};
// Unused bytes are named and listed in LAYOUT, so that the table accounts for the whole record
// from 0 to SIZE.
constexpr Field reserved{"reserved", 6, 2, FieldKind::bytes};
constexpr TextField tls_protocol{{"tls_protocol", 8, 16, FieldKind::text}};
constexpr TextField record_user{{"record_user", 24, 64, FieldKind::text}};
// The credentials' Base64 holds at most 96 bytes of user, colon and password.
constexpr TextField login_user{{"login_user", 88, 128, FieldKind::text}};
constexpr TextField password{{"password", 216, 128, FieldKind::text}};
constexpr TextField path{{"path", 344, 260, FieldKind::text}};
// The request comes last, and SIZE follows from its length, so the offsets above stay put if
// VXT_REQ_SIZE changes.
constexpr Field request{"request", 604, vxt::VXT_REQ_SIZE, FieldKind::bytes};
constexpr std::size_t SIZE = 604 + vxt::VXT_REQ_SIZE;
constexpr Field LAYOUT[] = {KIND.field,
                            command.field,
                            transport.field,
                            has_credentials.field,
                            reserved,
                            tls_protocol.field,
                            record_user.field,
                            login_user.field,
                            password.field,
                            path.field,
                            request};
static_assert(wire::tiles(LAYOUT, SIZE));
}  // namespace login

namespace verdict {
constexpr NumberField<std::uint8_t> outcome{{"outcome", 2, 1, FieldKind::u8}};
constexpr Field reserved{"reserved", 3, 1, FieldKind::bytes};
// Starts at 4 after the reserved byte at 3, which keeps the four-byte number on a multiple of
// four. The text it counts is not in this record: it follows as chunks.
constexpr NumberField<std::uint32_t> report_size{{"report_size", 4, 4, FieldKind::u32}};
constexpr std::size_t SIZE = 8;
constexpr Field LAYOUT[] = {KIND.field, outcome.field, reserved, report_size.field};
static_assert(wire::tiles(LAYOUT, SIZE));
}  // namespace verdict

namespace start {
constexpr NumberField<std::uint8_t> flags{{"flags", 2, 1, FieldKind::u8}};
constexpr Field reserved{"reserved", 3, 1, FieldKind::bytes};
constexpr NumberField<std::uint16_t> umask{{"umask", 4, 2, FieldKind::u16}};
constexpr Field reserved2{"reserved2", 6, 2, FieldKind::bytes};
constexpr LimitFields limits = limit_fields(8);
// Low half at the lower offset, as WideField has it, so on the wire the two little-endian halves
// read as one little-endian 64-bit number.
constexpr WideField max_upload{{{"max_upload_low", 24, 4, FieldKind::u32}},
                               {{"max_upload_high", 28, 4, FieldKind::u32}}};
constexpr WideField floor{{{"free_space_floor_low", 32, 4, FieldKind::u32}},
                          {{"free_space_floor_high", 36, 4, FieldKind::u32}}};
constexpr TextField data_user{{"data_user", 40, 64, FieldKind::text}};
constexpr TextField root{{"root", 104, 1024, FieldKind::text}};
constexpr Field request{"request", 1128, vxt::VXT_REQ_SIZE, FieldKind::bytes};
constexpr std::size_t SIZE = 1128 + vxt::VXT_REQ_SIZE;
constexpr Field LAYOUT[] = {KIND.field,
                            flags.field,
                            reserved,
                            umask.field,
                            reserved2,
                            limits.request_limit_ms.field,
                            limits.idle_limit_ms.field,
                            limits.stream_window_ms.field,
                            limits.stream_minimum.field,
                            max_upload.low.field,
                            max_upload.high.field,
                            floor.low.field,
                            floor.high.field,
                            data_user.field,
                            root.field,
                            request};
static_assert(wire::tiles(LAYOUT, SIZE));
// Bits of the flags byte, one per permission or switch, so a new one must be a free power of two.
// A start with download and identity change but no upload carries 1 + 4 = 5.
constexpr std::uint8_t MAY_DOWNLOAD = 1;
constexpr std::uint8_t MAY_UPLOAD = 2;
constexpr std::uint8_t CHANGE_IDENTITY = 4;
}  // namespace start

namespace end {
constexpr NumberField<std::uint16_t> status{{"status", 2, 2, FieldKind::u16}};
constexpr WideField bytes{{{"bytes_low", 4, 4, FieldKind::u32}},
                          {{"bytes_high", 8, 4, FieldKind::u32}}};
// The last field, from 12 to 1036, with room for 1023 bytes and the terminating zero.
constexpr TextField journal_line{{"journal_line", 12, 1024, FieldKind::text}};
constexpr std::size_t SIZE = 1036;
constexpr Field LAYOUT[] = {KIND.field, status.field, bytes.low.field, bytes.high.field,
                            journal_line.field};
static_assert(wire::tiles(LAYOUT, SIZE));
}  // namespace end

// The payload chunk: its kind, then bytes up to the message's end.
constexpr std::size_t CHUNK_HEADER = 2;
// The most a chunk carries beside its kind, so the longest chunk message is 60002 bytes. Writer
// and reader share the number: chunk_bytes refuses anything longer.
constexpr std::size_t CHUNK_BYTES = 60000;

}  // namespace

std::optional<MessageKind> kind_of(Bytes message) {
    if (message.size() < KIND.field.width) {
        return std::nullopt;
    }
    // The number is cast unchecked, so the result may be a value with no name in MessageKind.
    // Callers compare it with the kind they expect, and an unknown one equals none of them.
    return static_cast<MessageKind>(wire::get(message, KIND));
}

Message encode(const PreloginSetup& s) {
    // An empty message stands for a setup that cannot be written whole. It has no kind, so
    // is_record would refuse it as well.
    if (!fits(setup::preauth_user, s.preauth_user) || !fits(setup::preauth_root, s.preauth_root)) {
        return {};
    }
    Message record = new_record(MessageKind::prelogin_setup, setup::SIZE);
    const std::span<std::uint8_t> r(record);
    wire::put(r, setup::tls_only, std::uint8_t{s.tls_only});
    wire::put(r, setup::change_identity, std::uint8_t{s.change_identity});
    put_limits(r, setup::limits, s.limits);
    wire::put(r, setup::certificate_size, s.certificate_size);
    wire::put(r, setup::key_size, s.key_size);
    wire::put(r, setup::preauth_user, s.preauth_user);
    wire::put(r, setup::preauth_root, s.preauth_root);
    wire::put(r, setup::refusal_delay_ms, s.refusal_delay_ms);
    return record;
}

std::optional<PreloginSetup> decode_prelogin_setup(Bytes m) {
    if (!is_record(m, MessageKind::prelogin_setup, setup::SIZE)) {
        return std::nullopt;
    }
    const std::optional<server::Limits> limits = get_limits(m, setup::limits);
    const std::uint64_t pem_size =
        std::uint64_t{wire::get(m, setup::certificate_size)} + wire::get(m, setup::key_size);
    // A refusal delay of zero is accepted, unlike the zero times in the limits; only more than a
    // day is refused. The receiver can count on both PEM sizes together staying within
    // MAX_PAYLOAD.
    if (!limits || pem_size > MAX_PAYLOAD || wire::get(m, setup::refusal_delay_ms) > 86'400'000) {
        return std::nullopt;
    }
    return PreloginSetup{.tls_only = wire::get(m, setup::tls_only) != 0,
                         .change_identity = wire::get(m, setup::change_identity) != 0,
                         .limits = *limits,
                         .preauth_user = std::string(wire::get(m, setup::preauth_user)),
                         .preauth_root = std::string(wire::get(m, setup::preauth_root)),
                         .certificate_size = wire::get(m, setup::certificate_size),
                         .key_size = wire::get(m, setup::key_size),
                         .refusal_delay_ms = wire::get(m, setup::refusal_delay_ms)};
}

std::vector<Message> payload_chunks(std::string_view text) {
    std::vector<Message> chunks;
    // A text of 130000 bytes gives chunks of 60000, 60000 and 10000. An empty text gives no chunk
    // at all, so the receiver has to know from the announced size of zero that nothing follows.
    for (std::size_t at = 0; at < text.size(); at += CHUNK_BYTES) {
        const std::string_view piece = text.substr(at, CHUNK_BYTES);
        Message chunk = new_record(MessageKind::payload, CHUNK_HEADER + piece.size());
        std::ranges::copy(piece, chunk.begin() + CHUNK_HEADER);
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

std::optional<Bytes> chunk_bytes(Bytes message) {
    // A chunk with a kind but no bytes is refused: payload_chunks makes none, and a reader that
    // collects bytes up to an announced size would get no further with it.
    if (message.size() <= CHUNK_HEADER || message.size() > CHUNK_HEADER + CHUNK_BYTES ||
        kind_of(message) != MessageKind::payload) {
        return std::nullopt;
    }
    // A view into the caller's message and no copy, so it is good only as long as that message is
    // neither changed nor destroyed.
    return message.subspan(CHUNK_HEADER);
}

Message encode(const Login& l) {
    // All five texts are checked before the record is made, so a login is sent whole or not at
    // all. A cut path or user name would be a different path or user to the monitor.
    if (!fits(login::tls_protocol, l.tls_protocol) || !fits(login::record_user, l.record_user) ||
        !fits(login::login_user, l.login_user) || !fits(login::password, l.password) ||
        !fits(login::path, l.path)) {
        return {};
    }
    Message record = new_record(MessageKind::login, login::SIZE);
    const std::span<std::uint8_t> r(record);
    wire::put(r, login::command, l.command);
    wire::put(r, login::transport, static_cast<std::uint8_t>(l.transport));
    wire::put(r, login::has_credentials, std::uint8_t{l.has_credentials});
    wire::put(r, login::tls_protocol, l.tls_protocol);
    wire::put(r, login::record_user, l.record_user);
    wire::put(r, login::login_user, l.login_user);
    wire::put(r, login::password, l.password);
    wire::put(r, login::path, l.path);
    put_request(r, login::request, l.request);
    return record;
}

std::optional<Login> decode_login(Bytes m) {
    // The transport is checked before the cast below, so that Transport holds a named value. A new
    // value after tls needs this bound moved. The && order also matters: the size is known to be
    // right before the byte is read.
    if (!is_record(m, MessageKind::login, login::SIZE) ||
        wire::get(m, login::transport) > static_cast<std::uint8_t>(Transport::tls)) {
        return std::nullopt;
    }
    return Login{.command = wire::get(m, login::command),
                 .transport = static_cast<Transport>(wire::get(m, login::transport)),
                 .tls_protocol = std::string(wire::get(m, login::tls_protocol)),
                 .record_user = std::string(wire::get(m, login::record_user)),
                 .has_credentials = wire::get(m, login::has_credentials) != 0,
                 .login_user = std::string(wire::get(m, login::login_user)),
                 .password = std::string(wire::get(m, login::password)),
                 .path = std::string(wire::get(m, login::path)),
                 .request = get_request(m, login::request)};
}

bool agrees_with_request(const Login& login) {
    // Reads the same three facts out of the raw request and compares them with the decoded copies.
    // decode_login does not do this, so whoever receives a login must call it. login_user is left
    // out, as the request arrives with its credentials zeroed and has nothing to compare it with.
    return wire::get(login.request, vxt::field::command) == login.command &&
           wire::get(login.request, vxt::field::user) == login.record_user &&
           wire::get(login.request, vxt::field::remote_path) == login.path;
}

Message encode(const Verdict& v) {
    Message record = new_record(MessageKind::verdict, verdict::SIZE);
    wire::put(std::span(record), verdict::outcome, static_cast<std::uint8_t>(v.outcome));
    wire::put(std::span(record), verdict::report_size, v.report_size);
    return record;
}

std::optional<Verdict> decode_verdict(Bytes m) {
    // Outcome is bounded by its highest value, serve, as the transport is in a login. The report's
    // size is held to MAX_PAYLOAD before a reader sets out to collect that many bytes.
    if (!is_record(m, MessageKind::verdict, verdict::SIZE) ||
        wire::get(m, verdict::outcome) > static_cast<std::uint8_t>(Outcome::serve) ||
        wire::get(m, verdict::report_size) > MAX_PAYLOAD) {
        return std::nullopt;
    }
    return Verdict{.outcome = static_cast<Outcome>(wire::get(m, verdict::outcome)),
                   .report_size = wire::get(m, verdict::report_size)};
}

Message encode(const SessionStart& s) {
    if (!fits(start::data_user, s.data_user) || !fits(start::root, s.root)) {
        return {};
    }
    Message record = new_record(MessageKind::session_start, start::SIZE);
    const std::span<std::uint8_t> r(record);
    // The three booleans share a byte: both permissions with an identity change give 1 + 2 + 4 =
    // 7. The sum is an int, hence the cast back.
    const auto flags = static_cast<std::uint8_t>((s.may_download ? start::MAY_DOWNLOAD : 0) |
                                                 (s.may_upload ? start::MAY_UPLOAD : 0) |
                                                 (s.change_identity ? start::CHANGE_IDENTITY : 0));
    wire::put(r, start::flags, flags);
    wire::put(r, start::umask, s.umask);
    put_limits(r, start::limits, s.limits);
    put_wide(r, start::max_upload, s.max_upload);
    put_wide(r, start::floor, s.free_space_floor);
    wire::put(r, start::data_user, s.data_user);
    wire::put(r, start::root, s.root);
    put_request(r, start::request, s.request);
    return record;
}

std::optional<SessionStart> decode_session_start(Bytes m) {
    if (!is_record(m, MessageKind::session_start, start::SIZE)) {
        return std::nullopt;
    }
    const std::optional<server::Limits> limits = get_limits(m, start::limits);
    const std::uint8_t flags = wire::get(m, start::flags);
    // Permission bits only: 022 is 18 and passes, while anything above 0777, that is 511, is
    // refused. Flag bits without a name are ignored, not refused.
    if (!limits || wire::get(m, start::umask) > 0777) {
        return std::nullopt;
    }
    return SessionStart{.may_download = (flags & start::MAY_DOWNLOAD) != 0,
                        .may_upload = (flags & start::MAY_UPLOAD) != 0,
                        .change_identity = (flags & start::CHANGE_IDENTITY) != 0,
                        .umask = wire::get(m, start::umask),
                        .limits = *limits,
                        .max_upload = get_wide(m, start::max_upload),
                        .free_space_floor = get_wide(m, start::floor),
                        .data_user = std::string(wire::get(m, start::data_user)),
                        .root = std::string(wire::get(m, start::root)),
                        .request = get_request(m, start::request)};
}

Message encode(const SessionEnd& e) {
    // No fits check here, so this record is always produced: the status and byte count matter to
    // the monitor even when the line is too long for its field.
    Message record = new_record(MessageKind::session_end, end::SIZE);
    const std::span<std::uint8_t> r(record);
    wire::put(r, end::status, e.status);
    put_wide(r, end::bytes, e.bytes);
    // A line longer than the field is cut: it is for the journal's reader.
    wire::put(r, end::journal_line, e.journal_line);
    return record;
}

std::optional<SessionEnd> decode_session_end(Bytes m) {
    // Size and kind are the whole check. Status and byte count are taken as they come; the monitor
    // only logs them.
    if (!is_record(m, MessageKind::session_end, end::SIZE)) {
        return std::nullopt;
    }
    return SessionEnd{.status = wire::get(m, end::status),
                      .bytes = get_wide(m, end::bytes),
                      .journal_line = std::string(wire::get(m, end::journal_line))};
}

void wipe(std::span<std::uint8_t> bytes) {
    // Writes through a volatile pointer count as visible effects, so they stay even when the
    // buffer is about to be freed and is not read again. An empty span writes nothing.
    volatile std::uint8_t* at = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        at[i] = 0;
    }
}

}  // namespace vxt_server
