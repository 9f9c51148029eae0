// Fixed-size byte records: each record's layout is a table of its fields
// (name, offset, width, kind), checked at compile time to tile the record
// exactly; numbers are little-endian and texts zero-terminated inside their
// field. The records stay byte images: nothing is ever copied as a struct.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

namespace wire {

// Writes text into the field [offset, offset + width) with its terminating
// zero, cut so that text and zero fit; the rest of the field is zeroed.
inline void put_text(std::span<std::uint8_t> record, std::size_t offset, std::size_t width,
                     std::string_view text) {
    const std::size_t length = std::min(text.size(), width - 1);
    std::copy_n(text.begin(), length, record.begin() + static_cast<std::ptrdiff_t>(offset));
    std::fill(record.begin() + static_cast<std::ptrdiff_t>(offset + length),
              record.begin() + static_cast<std::ptrdiff_t>(offset + width), std::uint8_t{0});
}

// The text of a field: up to its first zero byte, never beyond the field.
inline std::string_view get_text(std::span<const std::uint8_t> record, std::size_t offset,
                                 std::size_t width) {
    const auto* start = reinterpret_cast<const char*>(record.data() + offset);
    const auto* end = std::find(start, start + width, '\0');
    return {start, static_cast<std::size_t>(end - start)};
}

enum class FieldKind {
    u8,
    u16,
    u32,
    text,   // zero-terminated, the rest of the field zero
    bytes,  // reserved or not examined: zero in what is sent
};

struct Field {
    std::string_view name;
    std::size_t offset;
    std::size_t width;
    FieldKind kind;
};

// A number field, read and written as T.
template <typename T>
struct NumberField {
    Field field;
};

struct TextField {
    Field field;
};

// True when the fields, in order, cover [0, size) without a gap or an
// overlap, and each number field has its kind's width.
constexpr bool tiles(std::span<const Field> fields, std::size_t size) {
    std::size_t next = 0;
    for (const Field& field : fields) {
        const bool width_fits =
            (field.kind == FieldKind::u8 && field.width == 1) ||
            (field.kind == FieldKind::u16 && field.width == 2) ||
            (field.kind == FieldKind::u32 && field.width == 4) ||
            ((field.kind == FieldKind::text || field.kind == FieldKind::bytes) && field.width > 0);
        if (field.offset != next || !width_fits) {
            return false;
        }
        next += field.width;
    }
    return next == size;
}

template <typename T>
void put(std::span<std::uint8_t> record, NumberField<T> number, T value) {
    const Field& field = number.field;
    for (std::size_t i = 0; i < field.width; ++i) {
        record[field.offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

template <typename T>
T get(std::span<const std::uint8_t> record, NumberField<T> number) {
    const Field& field = number.field;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < field.width; ++i) {
        value |= static_cast<std::uint32_t>(record[field.offset + i]) << (8 * i);
    }
    return static_cast<T>(value);
}

inline void put(std::span<std::uint8_t> record, TextField text, std::string_view value) {
    put_text(record, text.field.offset, text.field.width, value);
}

inline std::string_view get(std::span<const std::uint8_t> record, TextField text) {
    return get_text(record, text.field.offset, text.field.width);
}

// A record's field, for any record kept as its byte image (its bytes member).
template <typename Record, typename T>
void set(Record& record, NumberField<T> number, std::type_identity_t<T> value) {
    put(std::span<std::uint8_t>(record.bytes), number, value);
}
template <typename Record>
void set(Record& record, TextField text, std::string_view value) {
    put(std::span<std::uint8_t>(record.bytes), text, value);
}
template <typename Record, typename T>
T get(const Record& record, NumberField<T> number) {
    return get(std::span<const std::uint8_t>(record.bytes), number);
}
template <typename Record>
std::string_view get(const Record& record, TextField text) {
    return get(std::span<const std::uint8_t>(record.bytes), text);
}

}  // namespace wire
