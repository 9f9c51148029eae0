// Shared by the trace sources of the platform layer, and by nothing else.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "platform/trace.h"

namespace platform::detail {

// Opens the trace file at path as the system does it; false with the
// system's error number in error.
bool open_trace_file(const std::string& path, int& error);

// The interrupted run's last lines into buffer, by arithmetic alone; the
// count of characters (the text is cut to fit).
std::size_t interrupted_lines(TraceTime time, int signal_number, const char* signal_name,
                              std::span<char> buffer);

}  // namespace platform::detail
