// The first lines of every command's usage text.
#pragma once

#include <cstdio>

inline void print_banner(const char* program) {
    std::printf("\n%s (OS/2) version 1.60\n", program);
}
