// Shared by the time sources of the platform layer, and by nothing else.
#pragma once

#include <ctime>

namespace platform::detail {

// The local calendar date and time of a moment; false when the system cannot tell.
bool local_calendar(std::time_t when, std::tm& local);

}  // namespace platform::detail
