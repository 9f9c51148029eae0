// The V peer protocol records, kept as byte images and read and written
// field by field through their layout tables (wire::get and wire::set with
// a field of peer::request, file_offer, message or reply). Their sends and
// receives are in exchange.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/wire/record_text.h"
#include "core/wire/wire.h"

namespace peer {

inline constexpr std::size_t PEER_REQUEST_SIZE = 298;
inline constexpr std::size_t PEER_REPLY_SIZE = 1292;
inline constexpr std::size_t PEER_ACK_SIZE = 268;

// Request types.
inline constexpr std::uint16_t PEER_FILE = 1;
inline constexpr std::uint16_t PEER_STATUS_QUERY = 3;
inline constexpr std::uint16_t PEER_MESSAGE = 4;

// The layouts, field by field, under the protocol's field names. A request
// is laid out by its type: the sender address and the text sit elsewhere in
// a file offer than in a message. Every byte a type does not use is zero.
namespace request {  // the fields every request type has
inline constexpr wire::NumberField<std::uint16_t> type{{"type", 0, 2, wire::FieldKind::u16}};
inline constexpr wire::TextField user_name{{"user_name", 266, 28, wire::FieldKind::text}};
}  // namespace request

namespace file_offer {  // PEER_FILE, sent by vsend
inline constexpr wire::TextField file_name{{"file_name", 2, 256, wire::FieldKind::text}};
inline constexpr wire::NumberField<std::uint32_t> sender_address{
    {"sender_address", 258, 4, wire::FieldKind::u32}};
inline constexpr wire::NumberField<std::uint32_t> file_size{
    {"file_size", 262, 4, wire::FieldKind::u32}};
inline constexpr wire::NumberField<std::uint16_t> file_date{
    {"file_date", 294, 2, wire::FieldKind::u16}};
inline constexpr wire::NumberField<std::uint16_t> file_time{
    {"file_time", 296, 2, wire::FieldKind::u16}};
inline constexpr wire::Field LAYOUT[] = {
    request::type.field,      file_name.field, sender_address.field, file_size.field,
    request::user_name.field, file_date.field, file_time.field,
};
}  // namespace file_offer

namespace status_query {  // PEER_STATUS_QUERY, sent by vquery
inline constexpr wire::Field LAYOUT[] = {
    request::type.field,
    {"zero", 2, 264, wire::FieldKind::bytes},
    request::user_name.field,
    {"zero", 294, 4, wire::FieldKind::bytes},
};
}  // namespace status_query

namespace message {  // PEER_MESSAGE, sent by vmsg
inline constexpr wire::TextField message_text{{"message_text", 2, 256, wire::FieldKind::text}};
inline constexpr wire::NumberField<std::uint32_t> sender_address{
    {"sender_address", 262, 4, wire::FieldKind::u32}};
inline constexpr wire::Field LAYOUT[] = {
    request::type.field,  message_text.field,       {"zero", 258, 4, wire::FieldKind::bytes},
    sender_address.field, request::user_name.field, {"zero", 294, 4, wire::FieldKind::bytes},
};
}  // namespace message

// The reply: its first PEER_ACK_SIZE bytes are the acknowledgement of a file
// offer or a message; the whole record answers a status query.
namespace reply {
inline constexpr wire::NumberField<std::uint32_t> file_size{
    {"file_size", 2, 4, wire::FieldKind::u32}};
inline constexpr wire::TextField file_name{{"file_name", 6, 256, wire::FieldKind::text}};
inline constexpr wire::NumberField<std::uint16_t> status{{"status", 266, 2, wire::FieldKind::u16}};
inline constexpr wire::TextField report{{"report", 268, 1024, wire::FieldKind::text}};
inline constexpr wire::Field LAYOUT[] = {
    {"not examined", 0, 2, wire::FieldKind::bytes},   file_size.field, file_name.field,
    {"not examined", 262, 4, wire::FieldKind::bytes}, status.field,    report.field,
};
}  // namespace reply

// A request of a type the commands do not send: only its type is known.
inline constexpr wire::Field UNKNOWN_REQUEST_LAYOUT[] = {
    request::type.field,
    {"rest", 2, 296, wire::FieldKind::bytes},
};

static_assert(wire::tiles(UNKNOWN_REQUEST_LAYOUT, PEER_REQUEST_SIZE));
static_assert(wire::tiles(file_offer::LAYOUT, PEER_REQUEST_SIZE));
static_assert(wire::tiles(status_query::LAYOUT, PEER_REQUEST_SIZE));
static_assert(wire::tiles(message::LAYOUT, PEER_REQUEST_SIZE));
static_assert(wire::tiles(reply::LAYOUT, PEER_REPLY_SIZE));
static_assert(reply::status.field.offset + reply::status.field.width == PEER_ACK_SIZE);

// The widths that callers cut their texts to.
inline constexpr std::size_t TEXT_WIDTH = file_offer::file_name.field.width;
inline constexpr std::size_t REPORT_WIDTH = reply::report.field.width;

// The status that a status reply reads as until its status field has arrived.
inline constexpr std::uint16_t STATUS_NOT_RECEIVED = 5;

struct PeerRequest {
    std::array<std::uint8_t, PEER_REQUEST_SIZE> bytes{};
};

struct PeerReply {
    std::array<std::uint8_t, PEER_REPLY_SIZE> bytes{};
};

void clear(PeerRequest& request);

// The layout a request's type selects (a request cut before its type: the unknown one).
std::span<const wire::Field> request_layout(std::span<const std::uint8_t> bytes);

inline constexpr wire::NamedValue REQUEST_TYPE_NAMES[] = {
    {PEER_FILE, "PEER_FILE"},
    {PEER_STATUS_QUERY, "PEER_STATUS_QUERY"},
    {PEER_MESSAGE, "PEER_MESSAGE"},
};
inline constexpr wire::FieldMeaning REQUEST_MEANINGS[] = {
    {"type", wire::Meaning::named, REQUEST_TYPE_NAMES},
    {"sender_address", wire::Meaning::address},
    {"file_date", wire::Meaning::packed_date},
    {"file_time", wire::Meaning::packed_time},
};
inline constexpr wire::FieldMeaning REPLY_MEANINGS[] = {
    {"status", wire::Meaning::accepted},
};

inline constexpr wire::RecordKind PEER_REQUEST_KIND{.name = "PeerRequest",
                                                    .size = PEER_REQUEST_SIZE,
                                                    .layout = {},
                                                    .choose_layout = request_layout,
                                                    .meanings = REQUEST_MEANINGS,
                                                    .secret = nullptr};
// A reply: an acknowledgement is its first PEER_ACK_SIZE bytes.
inline constexpr wire::RecordKind PEER_REPLY_KIND{.name = "PeerReply",
                                                  .size = PEER_REPLY_SIZE,
                                                  .layout = reply::LAYOUT,
                                                  .choose_layout = nullptr,
                                                  .meanings = REPLY_MEANINGS,
                                                  .secret = nullptr};

// The user name (at most 20 characters), trimmed of blanks in the field.
void set_user_name_field(PeerRequest& request, std::string_view user_name);

}  // namespace peer
