// The version every program reports, in its trace and in its usage text.
#pragma once

namespace wire_trace {

inline constexpr const char* PROGRAM_VERSION = "1.60";

}  // namespace wire_trace
