// Little-endian fields and zero-terminated texts inside fixed-size byte records.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace wire {

inline void put_u8(std::span<std::uint8_t> record, std::size_t offset, std::uint8_t value) {
    record[offset] = value;
}

inline void put_u16(std::span<std::uint8_t> record, std::size_t offset, std::uint16_t value) {
    record[offset] = static_cast<std::uint8_t>(value);
    record[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void put_u32(std::span<std::uint8_t> record, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        record[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

inline std::uint16_t get_u16(std::span<const std::uint8_t> record, std::size_t offset) {
    return static_cast<std::uint16_t>(record[offset] | (record[offset + 1] << 8));
}

inline std::uint32_t get_u32(std::span<const std::uint8_t> record, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(record[offset + i]) << (8 * i);
    }
    return value;
}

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

}  // namespace wire
