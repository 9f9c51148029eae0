// Packed dates and times as the file system keeps them, in local time:
// FDATE day (bits 0-4), month (5-8), years since 1980 (9-15); FTIME
// seconds/2 (0-4), minutes (5-10), hours (11-15).
#pragma once

#include <cstdint>

namespace platform {

using FDATE = std::uint16_t;
using FTIME = std::uint16_t;

// The moment a pair names; false (and seconds untouched) for a pair that
// names no real local time.
[[nodiscard]] bool packed_to_time(FDATE date, FTIME time, std::int64_t& seconds_since_epoch);

// The pair of a moment; 1 January 1980 for anything earlier or unknown.
void time_to_packed(std::int64_t seconds_since_epoch, FDATE& date, FTIME& time);

}  // namespace platform
