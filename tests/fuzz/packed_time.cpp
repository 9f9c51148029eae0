// Packed dates and times to seconds and back (in UTC, where every local time exists once).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/packed_time.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/system.h"

namespace {

// Runs during static initialisation, before the first input, so that every conversion sees the
// same time zone.
const bool in_utc = [] {
    testing_support::use_utc();
    return true;
}();

void check_fields(platform::FDATE date, platform::FTIME time) {
    // The day is in bits 0 to 4 and the month in bits 5 to 8: 0xE4 is month 7, day 4. The year
    // above them is not checked, as any value fits.
    const int day = date & 0x1F, month = (date >> 5) & 0x0F;
    FUZZ_CHECK(day >= 1 && day <= 31 && month >= 1 && month <= 12);
    // Seconds are kept in steps of two, so 29 stands for 58 and is the highest allowed.
    FUZZ_CHECK((time & 0x1F) <= 29 && ((time >> 5) & 0x3F) <= 59 && (time >> 11) <= 23);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FUZZ_CHECK(in_utc);
    std::uint8_t bytes[12] = {};
    // Input shorter than twelve bytes leaves the rest zero, so every size gives a defined date,
    // time and second count.
    std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
    const auto date = static_cast<platform::FDATE>(bytes[0] | bytes[1] << 8);
    const auto time = static_cast<platform::FTIME>(bytes[2] | bytes[3] << 8);
    std::int64_t seconds = 0;
    std::memcpy(&seconds, bytes + 4, sizeof seconds);

    std::int64_t converted = 0;
    // Only a pair that is accepted has to come back unchanged; a refused one, such as day 0, has
    // no time to convert.
    if (platform::packed_to_time(date, time, converted)) {
        platform::FDATE date_back = 0;
        platform::FTIME time_back = 0;
        platform::time_to_packed(converted, date_back, time_back);
        FUZZ_CHECK(date_back == date && time_back == time);
    }
    platform::FDATE any_date = 0;
    platform::FTIME any_time = 0;
    // Here the seconds may be any 64-bit value, negative or far out of range, and the packed
    // fields must still be valid.
    platform::time_to_packed(seconds, any_date, any_time);
    check_fields(any_date, any_time);
    return 0;
}
