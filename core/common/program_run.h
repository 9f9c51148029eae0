// How every program's main starts and ends a run.
#pragma once

#include "core/common/exit_status.h"
#include "core/common/standard_output.h"
#include "core/wire_trace/wire_trace.h"
#include "platform/process.h"

namespace common {

// The exit status of a run that cannot start at all (no standard descriptors).
inline constexpr int EXIT_CANNOT_START = 1;

// The first step of main: the standard descriptors made sure of, output
// line by line, and the trace opened when one is asked for. False when not
// even the standard descriptors can be had.
[[nodiscard]] inline bool start_run(const char* program) {
    if (!platform::start_process()) {
        return false;
    }
    open_standard_output();
    wire_trace::start(program);
    return true;
}

// The last step: the run's result code, made a failure when standard output
// lost anything, into the trace's last line, and to the exit status.
inline int end_run(const char* program, int code) {
    return common::exit_status_on_this_system(
        wire_trace::finish(close_standard_output(program, code)));
}

}  // namespace common
