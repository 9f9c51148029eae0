// Packed dates and times in local time, the same on every system.
#include "platform/packed_time.h"

#include <ctime>

#include "platform/detail/time_detail.h"

namespace platform {

// Converts between packed local dates and times and seconds since the epoch. Seconds are stored
// halved, so an odd second is lost: 37 is packed as 18 and comes back as 36. Unpacking refuses
// impossible fields and leaves the output untouched; packing clamps to the range the format can
// hold.
bool packed_to_time(FDATE date, FTIME time, std::int64_t& seconds_since_epoch) {
    const int day = date & 0x1F;
    const int month = (date >> 5) & 0x0F;
    const int year = 1980 + (date >> 9);
    const int seconds = (time & 0x1F) * 2;
    const int minutes = (time >> 5) & 0x3F;
    const int hours = (time >> 11) & 0x1F;
    if (day < 1 || month < 1 || month > 12 || seconds > 59 || minutes > 59 || hours > 23) {
        return false;
    }
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hours;
    local.tm_min = minutes;
    local.tm_sec = seconds;
    // Lets mktime work out whether summer time applies on that date; a fixed 0 would shift summer
    // times by an hour.
    local.tm_isdst = -1;
    const std::time_t result = std::mktime(&local);
    // A day past the month's end comes back normalised into the next month.
    if (result == static_cast<std::time_t>(-1) || local.tm_mday != day ||
        local.tm_mon != month - 1 || local.tm_year != year - 1900) {
        return false;
    }
    seconds_since_epoch = result;
    return true;
}

void time_to_packed(std::int64_t seconds_since_epoch, FDATE& date, FTIME& time) {
    const std::time_t when = static_cast<std::time_t>(seconds_since_epoch);
    std::tm local{};
    if (!detail::local_calendar(when, local) || local.tm_year < 80) {
        date = static_cast<FDATE>((1 << 5) | 1);  // 1 January 1980, the earliest date
        time = 0;
        return;
    }
    // Seven bits hold the year, so 2107 is the last; later years are stored as 2107.
    const int years = local.tm_year - 80 > 127 ? 127 : local.tm_year - 80;
    date = static_cast<FDATE>((years << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    // A leap second (60) would pack as 30, which packed_to_time refuses; 59 packs as 29.
    const int half_seconds = (local.tm_sec > 59 ? 59 : local.tm_sec) / 2;
    time = static_cast<FTIME>((local.tm_hour << 11) | (local.tm_min << 5) | half_seconds);
}

}  // namespace platform
