// Shared by the trace sources of the platform layer, and by nothing else.
#pragma once

#include <string>

namespace platform::detail {

// Opens the trace file at path as the system does it; false with the
// system's error number in error.
bool open_trace_file(const std::string& path, int& error);

}  // namespace platform::detail
