// Record kinds, each described once, and records as a person reads them:
// one "  name=value" line per field, walked from the record's own layout
// table. Numbers are in decimal, with what the kind says they mean; texts
// are quoted, with every byte that is not printable, a quote or a backslash
// escaped as \xHH; reserved bytes are said to be zero or counted. A secret
// text field shows only that it is hidden, and masked() blanks it out of
// the bytes themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/wire/wire.h"

namespace wire {

// A value a number field may hold, and its name.
struct NamedValue {
    std::uint32_t value;
    std::string_view name;
};

// How the trace explains a number field's value, as " (MEANING)".
enum class Meaning {
    named,        // the name of the value in the table; nothing for another value
    accepted,     // "accepted" for 0, "rejected" for anything else
    packed_date,  // YYYY-MM-DD; nothing for 0
    packed_time,  // HH:MM:SS; nothing for 0
    address,      // an IPv4 address, first dotted number most significant
};

// The meaning of the field of that name, in whichever layout of its record it lies.
struct FieldMeaning {
    std::string_view field;
    Meaning meaning;
    std::span<const NamedValue> names = {};
};

// A record kind: what the trace calls it, its size, its one layout or the
// function that picks a record's layout from its bytes (a record cut short
// before its choosing field included), what its numbers mean, and the field
// that holds a secret.
struct RecordKind {
    std::string_view name;
    std::size_t size = 0;
    std::span<const Field> layout = {};
    std::span<const Field> (*choose_layout)(std::span<const std::uint8_t> bytes) = nullptr;
    std::span<const FieldMeaning> meanings = {};
    const Field* secret = nullptr;
};

// The fields of the record's layout that lie wholly within bytes (a record
// cut short describes as far as it came), one line each.
std::vector<std::string> describe(std::span<const std::uint8_t> bytes, const RecordKind& kind);

// The bytes with the kind's secret field, where it holds any non-zero byte,
// all '*' over its whole width, so that not even its length shows. In bytes
// cut short inside the field, the part of it they hold is masked the same
// way. A kind without a secret gives the bytes as they are.
std::vector<std::uint8_t> masked(std::span<const std::uint8_t> bytes, const RecordKind& kind);

// A packed date or time as text: "YYYY-MM-DD", "HH:MM:SS".
std::string packed_date_text(std::uint16_t date);
std::string packed_time_text(std::uint16_t time);
// The same as an explanation, " (...)"; nothing for zero, which names none.
std::string packed_date_meaning(std::uint32_t date);
std::string packed_time_meaning(std::uint32_t time);

}  // namespace wire
