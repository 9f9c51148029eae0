// VXT_REQ: the one 1336-byte record of the VXT protocol, kept as its byte
// image and read and written field by field through its layout table
// (wire::get and wire::set with a vxt::field).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/vxt/result_codes.h"
#include "core/wire/record_text.h"
#include "core/wire/wire.h"

namespace vxt {

// Request and reply share this size. The last field starts at 1321 and is 15 bytes wide, which
// ends the record at 1336.
inline constexpr std::size_t VXT_REQ_SIZE = 1336;

// The layout, field by field, under the protocol's field names.
namespace field {
// An entry holds name, offset, width and kind, and the typed wrapper adds the value's C++ type.
// Offsets follow from the widths before them: 0 + 2 = 2 for reserved1, then 2 + 130 = 132 for
// remote_path.
inline constexpr wire::NumberField<std::uint16_t> command{{"command", 0, 2, wire::FieldKind::u16}};
// Fields of kind bytes appear in a description only as "(zero)" or as a count of their non-zero
// bytes.
inline constexpr wire::Field reserved1{"reserved1", 2, 130, wire::FieldKind::bytes};
inline constexpr wire::TextField remote_path{{"remote_path", 132, 260, wire::FieldKind::text}};
inline constexpr wire::TextField local_path{{"local_path", 392, 260, wire::FieldKind::text}};
// In a reply this is the number of payload bytes that follow the record, read through
// announced_payload_size.
inline constexpr wire::NumberField<std::uint32_t> data_size{
    {"data_size", 652, 4, wire::FieldKind::u32}};
inline constexpr wire::NumberField<std::uint16_t> file_date{
    {"file_date", 656, 2, wire::FieldKind::u16}};
inline constexpr wire::NumberField<std::uint16_t> file_time{
    {"file_time", 658, 2, wire::FieldKind::u16}};
inline constexpr wire::Field reserved2{"reserved2", 660, 262, wire::FieldKind::bytes};
inline constexpr wire::TextField program{{"program", 922, 24, wire::FieldKind::text}};
inline constexpr wire::TextField client_host{{"client_host", 946, 132, wire::FieldKind::text}};
inline constexpr wire::TextField client_ip{{"client_ip", 1078, 48, wire::FieldKind::text}};
inline constexpr wire::TextField user{{"user", 1126, 64, wire::FieldKind::text}};
// Its width sets MAX_CREDENTIALS_TEXT: 93 bytes of text become 124 Base64 characters, and four
// bytes stay free.
inline constexpr wire::TextField credentials{{"credentials", 1190, 128, wire::FieldKind::text}};
// exchange_request returns this value as its result once a whole reply has come.
inline constexpr wire::NumberField<std::uint16_t> status{{"status", 1318, 2, wire::FieldKind::u16}};
// exchange_request sets this to 1 just before it sends, so callers need not fill it.
inline constexpr wire::NumberField<std::uint8_t> request_flag{
    {"request_flag", 1320, 1, wire::FieldKind::u8}};
inline constexpr wire::Field reserved3{"reserved3", 1321, 15, wire::FieldKind::bytes};
}  // namespace field

// The entries stand in offset order. wire::describe relies on that when a record is cut short,
// since it stops at the first field that is not whole.
inline constexpr wire::Field VXT_REQ_LAYOUT[] = {
    field::command.field,     field::reserved1,       field::remote_path.field,
    field::local_path.field,  field::data_size.field, field::file_date.field,
    field::file_time.field,   field::reserved2,       field::program.field,
    field::client_host.field, field::client_ip.field, field::user.field,
    field::credentials.field, field::status.field,    field::request_flag.field,
    field::reserved3,
};
// Checked at compile time. Widening one field means moving the offsets of all later ones and
// adjusting VXT_REQ_SIZE.
static_assert(wire::tiles(VXT_REQ_LAYOUT, VXT_REQ_SIZE));

// The widths that callers cut their texts to.
inline constexpr std::size_t PATH_WIDTH = field::remote_path.field.width;
inline constexpr std::size_t CLIENT_HOST_WIDTH = field::client_host.field.width;
inline constexpr std::size_t USER_WIDTH = field::user.field.width;
inline constexpr std::size_t CREDENTIALS_WIDTH = field::credentials.field.width;

// Command codes.
inline constexpr std::uint16_t DOWNLOAD_REQUEST = 91;
inline constexpr std::uint16_t UPLOAD_REQUEST = 92;
inline constexpr std::uint16_t SERVER_REQUEST = 128;
inline constexpr std::uint16_t SESSION_QUERY_REQUEST = 131;

// A byte array rather than a struct of members, so the compiler's padding and the machine's byte
// order do not shape the record. It starts as zeros, so fields a caller leaves unset go out as
// zeros.
struct VXT_REQ {
    std::array<std::uint8_t, VXT_REQ_SIZE> bytes{};
};

void clear(VXT_REQ& record);

// Used to explain numbers in a description: command 91 appears as "91 (DOWNLOAD_REQUEST)", a code
// not listed as the bare number.
inline constexpr wire::NamedValue COMMAND_NAMES[] = {
    {DOWNLOAD_REQUEST, "DOWNLOAD_REQUEST"},
    {UPLOAD_REQUEST, "UPLOAD_REQUEST"},
    {SERVER_REQUEST, "SERVER_REQUEST"},
    {SESSION_QUERY_REQUEST, "SESSION_QUERY_REQUEST"},
};
// A status can also be a code from elsewhere, such as the file system's 2; without an entry here
// it appears as the number alone.
inline constexpr wire::NamedValue STATUS_NAMES[] = {
    {STATUS_ACCEPTED, "accepted"},
    {STATUS_NOT_SUPPORTED, "not supported"},
    {ERROR_UNAUTHORIZED_ACCESS, "ERROR_UNAUTHORIZED_ACCESS"},
};
// Entries are matched to the layout by field name, so a renamed field must be renamed here too, or
// its explanation silently disappears.
inline constexpr wire::FieldMeaning VXT_REQ_MEANINGS[] = {
    {"command", wire::Meaning::named, COMMAND_NAMES},
    {"status", wire::Meaning::named, STATUS_NAMES},
    {"file_date", wire::Meaning::packed_date},
    {"file_time", wire::Meaning::packed_time},
};

// The record as the trace shows it: its credentials hidden.
inline constexpr wire::RecordKind VXT_REQ_KIND{.name = "VXT_REQ",
                                               .size = VXT_REQ_SIZE,
                                               .layout = VXT_REQ_LAYOUT,
                                               .choose_layout = nullptr,
                                               .meanings = VXT_REQ_MEANINGS,
                                               .secret = &field::credentials.field};

}  // namespace vxt
