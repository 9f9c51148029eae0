// The trace's times, worked out by arithmetic (no calendar library), and the
// last lines an interrupt leaves, which the signal handler builds the same way.
#include <gtest/gtest.h>

#include <string>

#include "platform/detail/trace_detail.h"
#include "platform/trace.h"

namespace {

TEST(TraceTime, CalendarDatesAndTimesOfDayInUtc) {
    struct Case {
        platform::TraceTime time;
        const char* timestamp;
    };
    const Case cases[] = {
        {{0, 0}, "1970-01-01T00:00:00.000000Z"},
        {{951782400, 7}, "2000-02-29T00:00:00.000007Z"},        // a leap day
        {{1797465599, 999999}, "2026-12-16T23:59:59.999999Z"},  // the last microsecond of a day
        {{4102531199, 123456}, "2100-01-01T23:59:59.123456Z"},  // after a century's non-leap year
        {{-1, 500000}, "1969-12-31T23:59:59.500000Z"},          // before 1970
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timestamp);
        EXPECT_EQ(platform::utc_timestamp_text(c.time), c.timestamp);
        EXPECT_EQ(platform::time_of_day_text(c.time), std::string(c.timestamp).substr(11, 15));
    }
}

TEST(TraceTime, InterruptedLinesAreBuiltWholeOrCutToTheBuffer) {
    char buffer[128];
    const std::size_t length =
        platform::detail::interrupted_lines({3600 * 25 + 61, 42}, 15, "SIGTERM", buffer);
    EXPECT_EQ(std::string(buffer, length),
              "* 01:01:01.000042 signal 15\ninterrupted by signal 15 (SIGTERM)\n");

    char small[20];
    const std::size_t cut = platform::detail::interrupted_lines({0, 0}, 2, "SIGINT", small);
    EXPECT_EQ(std::string(small, cut), "* 00:00:00.000000 si");
}

}  // namespace
