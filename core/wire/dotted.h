// Dotted IPv4 addresses: whether a server name is written as one, and the
// text of an address.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace wire {

// "%u.%u.%u.%u" of an address whose most significant byte is the first number.
inline std::string dotted_text(std::uint32_t address) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        text += std::to_string((address >> shift) & 0xFF);
        if (shift > 0) {
            text += '.';
        }
    }
    return text;
}

// True when the text scans as four unsigned dotted numbers ("%u.%u.%u.%u");
// what follows them, and their size, are for the address conversion to judge.
inline bool scans_as_dotted_address(std::string_view text) {
    const std::string copy(text);
    unsigned parts[4];
    // What "%u" takes (blanks, a sign, wrapping) decides which names count
    // as addresses; a stricter conversion would change that.
    // NOLINTNEXTLINE(cert-err34-c)
    return std::sscanf(copy.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]) ==
           4;
}

}  // namespace wire
