// Standard output of the commands: every line leaves as soon as it is
// printed, so that the log of a killed run holds all it printed, and a line
// that could not be written fails the run.
#pragma once

#include <cstdio>

#include "platform/process.h"

namespace common {

// Before anything is printed: line by line, also into a pipe or a file.
inline void open_standard_output() {
    platform::print_each_line_at_once(stdout);
}

// The exit status, made a failure when standard output lost anything; that
// failure is the one thing the commands ever write to standard error.
// (The reason is not told: the stream forgets it once the lost line is dropped.)
inline int close_standard_output(const char* program, int exit_status) {
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
        return exit_status;
    }
    std::fprintf(stderr, "%s: cannot write to standard output\n", program);
    return exit_status == 0 ? 1 : exit_status;
}

}  // namespace common
