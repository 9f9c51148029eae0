// The first lines of every command's usage text.
#pragma once

#include <cstdio>

namespace common {

// The version every program reports, in its usage text and its trace.
inline constexpr const char* PROGRAM_VERSION = "1.60";

inline void print_banner(const char* program) {
    std::printf("\n%s (OS/2) version %s\n", program, PROGRAM_VERSION);
}

}  // namespace common
