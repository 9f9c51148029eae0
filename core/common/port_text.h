// A port number given as text, read as the C library's text-to-integer
// conversion reads it: leading blanks, a sign, then digits up to the first
// other character. Only the low bits of the number matter to the callers
// (a value is compared with the ports, or printed as an int), so it wraps
// as it grows instead of stopping at a limit that differs between systems.
#pragma once

#include <cctype>
#include <cstdint>
#include <string_view>

namespace common {

inline int port_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint32_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
    }
    return static_cast<int>(negative ? 0u - value : value);
}

}  // namespace common
