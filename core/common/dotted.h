// Whether a server name is written as a dotted address.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// True when the text scans as four unsigned dotted numbers ("%u.%u.%u.%u");
// what follows them, and their size, are for the address conversion to judge.
inline bool scans_as_dotted_address(std::string_view text) {
    const std::string copy(text);
    unsigned parts[4];
    return std::sscanf(copy.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]) ==
           4;
}
