#include "core/wire/record_text.h"

#include <algorithm>

#include "core/wire/dotted.h"

namespace wire {
namespace {

constexpr char DIGITS[] = "0123456789abcdef";

// Stops at the first zero byte, or at the field's end if there is none. Quotes, backslashes and
// bytes outside printable ASCII become escapes, so a line feed shows as \x0a and cannot break the
// line.
std::string quoted(std::span<const std::uint8_t> field) {
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    std::string text = "\"";
    for (auto it = field.begin(); it != end; ++it) {
        const std::uint8_t byte = *it;
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
            text += static_cast<char>(byte);
        } else {
            text += "\\x";
            text += DIGITS[byte >> 4];
            text += DIGITS[byte & 0x0F];
        }
    }
    return text + "\"";
}

std::string reserved(std::span<const std::uint8_t> field) {
    const auto set =
        std::count_if(field.begin(), field.end(), [](std::uint8_t b) { return b != 0; });
    if (set == 0) {
        return "(zero)";
    }
    std::string text = "(";
    text.append(std::to_string(set)).append(" non-zero bytes)");
    return text;
}

// Reads the lowest byte first on any machine: bytes 5b 00 give 91. The field may be at most four
// bytes wide, since a shift of 32 or more on this type is undefined.
std::uint32_t number(std::span<const std::uint8_t> field) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < field.size(); ++i) {
        value |= static_cast<std::uint32_t>(field[i]) << (8 * i);
    }
    return value;
}

std::string two_digits(unsigned value) {
    // Keeps the last two decimal digits: 7 gives "07".
    return {DIGITS[value / 10 % 10], DIGITS[value % 10]};
}

std::string explained(const RecordKind& kind, const Field& field, std::uint32_t value) {
    const auto meaning = std::find_if(kind.meanings.begin(), kind.meanings.end(),
                                      [&](const FieldMeaning& m) { return m.field == field.name; });
    if (meaning == kind.meanings.end()) {
        return "";
    }
    switch (meaning->meaning) {
        case Meaning::named:
            for (const NamedValue& named : meaning->names) {
                if (named.value == value) {
                    return " (" + std::string(named.name) + ")";
                }
            }
            return "";
        case Meaning::accepted:
            return value == 0 ? " (accepted)" : " (rejected)";
        case Meaning::packed_date:
            return packed_date_meaning(value);
        case Meaning::packed_time:
            return packed_time_meaning(value);
        case Meaning::address:
            return " (" + wire::dotted_text(value) + ")";
    }
    return "";
}

}  // namespace

std::vector<std::string> describe(std::span<const std::uint8_t> bytes, const RecordKind& kind) {
    // A kind with choose_layout picks the fields from the record's own content; the others use
    // their fixed layout.
    const std::span<const Field> layout =
        kind.choose_layout != nullptr ? kind.choose_layout(bytes) : kind.layout;
    const Field* secret = kind.secret;
    std::vector<std::string> lines;
    for (const Field& field : layout) {
        // A short record ends the list at its first incomplete field. With 657 bytes of a VXT_REQ,
        // file_date would need 658, so data_size is the last line.
        if (field.offset + field.width > bytes.size()) {
            break;
        }
        const auto value = bytes.subspan(field.offset, field.width);
        std::string line = "  " + std::string(field.name) + "=";
        // Compared by offset because a layout table holds copies of the fields, whose addresses
        // differ. The test comes before the kinds, so the secret's value never reaches a line.
        if (secret != nullptr && field.offset == secret->offset) {
            line += "(hidden)";
        } else if (field.kind == FieldKind::text) {
            line += quoted(value);
        } else if (field.kind == FieldKind::bytes) {
            line += reserved(value);
        } else {
            const std::uint32_t n = number(value);
            line += std::to_string(n);
            line += explained(kind, field, n);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::uint8_t> masked(std::span<const std::uint8_t> bytes, const RecordKind& kind) {
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    // Also guards the subtraction below, which would wrap if the record ended before the field.
    if (kind.secret == nullptr || kind.secret->offset >= copy.size()) {
        return copy;
    }
    const Field& secret = *kind.secret;
    // A record cut short inside the field: the part that came is masked all the same.
    const std::size_t present = std::min(secret.width, copy.size() - secret.offset);
    const auto begin = copy.begin() + static_cast<std::ptrdiff_t>(secret.offset);
    const auto end = begin + static_cast<std::ptrdiff_t>(present);
    // An empty field stays zero, which shows that nothing was set. Otherwise the stars cover the
    // whole part present, trailing zeros too, so the secret's length does not show.
    if (std::any_of(begin, end, [](std::uint8_t b) { return b != 0; })) {
        std::fill(begin, end, std::uint8_t{'*'});
    }
    return copy;
}

std::string packed_date_text(std::uint16_t date) {
    // The top seven bits count years from 1980, the next four are the month, the low five the day:
    // 0x0021 gives 1980-01-01.
    const unsigned year = 1980u + (date >> 9);
    return std::to_string(year) + "-" + two_digits((date >> 5) & 0x0Fu) + "-" +
           two_digits(date & 0x1Fu);
}

std::string packed_time_text(std::uint16_t time) {
    // Five bits of hours, six of minutes and five of seconds in steps of two: 0x6C35 gives 13, 33
    // and 21 * 2, so "13:33:42".
    return two_digits(time >> 11) + ":" + two_digits((time >> 5) & 0x3Fu) + ":" +
           two_digits((time & 0x1Fu) * 2);
}

std::string packed_date_meaning(std::uint32_t date) {
    // Zero is treated as no date; it would otherwise read 1980-00-00.
    return date == 0 ? "" : " (" + packed_date_text(static_cast<std::uint16_t>(date)) + ")";
}

std::string packed_time_meaning(std::uint32_t time) {
    // Midnight is packed as zero too, so it also appears without an explanation.
    return time == 0 ? "" : " (" + packed_time_text(static_cast<std::uint16_t>(time)) + ")";
}

}  // namespace wire
