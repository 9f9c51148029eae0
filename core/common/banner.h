// The first lines of every command's usage text.
#pragma once

#include <cstdio>

#include "core/wire_trace/program_version.h"

namespace common {

inline void print_banner(const char* program) {
    std::printf("\n%s (OS/2) version %s\n", program, wire_trace::PROGRAM_VERSION);
}

}  // namespace common
