// The part of the trace file that is the same on every system: the switch,
// and the times and lines worked out by arithmetic.
#include "platform/trace.h"

#include "platform/detail/trace_detail.h"
#include "platform/environment.h"

namespace platform {
namespace {

// Decides whether a trace is wanted and turns moments and signals into its text. Two small writers
// put digits or characters into a caller's buffer and return the next position, so calls chain and
// stop at the buffer's end. The clock time, the full timestamp and a signal's last lines are built
// from them, and the path a signal handler takes allocates nothing.
constexpr std::int64_t SECONDS_PER_DAY = 86400;

// Writes the decimal digits of value, at least width of them, from out on;
// returns the position after them.
std::size_t put_number(std::uint64_t value, std::size_t width, std::span<char> out,
                       std::size_t at) {
    // The largest 64-bit value has 20 decimal digits.
    char digits[20];
    std::size_t count = 0;
    // Digits come out lowest first, hence the reversed copy below; testing at the end lets 0 give
    // one digit.
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < sizeof digits);
    while (count < width && count < sizeof digits) {
        digits[count++] = '0';
    }
    while (count > 0 && at < out.size()) {
        out[at++] = digits[--count];
    }
    return at;
}

std::size_t put_text(const char* text, std::span<char> out, std::size_t at) {
    for (; *text != '\0' && at < out.size(); ++text) {
        out[at++] = *text;
    }
    return at;
}

// Rounds down where plain division rounds toward zero: -1 and -86400 both give -1, the day before
// 1970.
std::int64_t floor_days(std::int64_t seconds) {
    return seconds >= 0 ? seconds / SECONDS_PER_DAY : -((-seconds - 1) / SECONDS_PER_DAY) - 1;
}

}  // namespace

TraceOpen open_trace() {
    TraceOpen result;
    const auto path = environment_value("VXT_TRACE");
    if (!path || path->empty()) {
        return result;
    }
    result.wanted = true;
    result.path = *path;
    result.open = detail::open_trace_file(result.path, result.error);
    return result;
}

void format_time_of_day(TraceTime time, std::span<char, TIME_OF_DAY_LENGTH> text) {
    // Stays within 0 to 86399 even before 1970: -1 becomes -1 + 86400 = 86399, told as 23:59:59.
    const std::int64_t of_day = time.seconds - floor_days(time.seconds) * SECONDS_PER_DAY;
    const auto seconds = static_cast<std::uint64_t>(of_day);
    std::size_t at = put_number(seconds / 3600, 2, text, 0);
    text[at++] = ':';
    at = put_number(seconds / 60 % 60, 2, text, at);
    text[at++] = ':';
    at = put_number(seconds % 60, 2, text, at);
    text[at++] = '.';
    put_number(static_cast<std::uint64_t>(time.microseconds) % 1000000, 6, text, at);
}

std::string time_of_day_text(TraceTime time) {
    std::string text(TIME_OF_DAY_LENGTH, ' ');
    format_time_of_day(time, std::span<char, TIME_OF_DAY_LENGTH>(text.data(), text.size()));
    return text;
}

std::string utc_timestamp_text(TraceTime time) {
    // Days since 1970 to a civil date (the proleptic Gregorian calendar).
    const std::int64_t days = floor_days(time.seconds) + 719468;
    // An era is 400 years, or 146097 days, counted from 1 March of year 0; the adjustment rounds
    // negative counts down.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t day_of_era = days - era * 146097;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Months count from March, which puts the leap day last. For 1 January 1970, day_of_year is
    // 306: month_index is 1532 / 153 = 10, day is 306 - 306 + 1 = 1 and month is 10 - 9 = 1.
    const std::int64_t month_index = (5 * day_of_year + 2) / 153;
    const std::int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
    const std::int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
    // January and February close the March-based year before, so 1969 becomes 1970 here.
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);

    std::string text(10, ' ');
    std::size_t at = put_number(static_cast<std::uint64_t>(year), 4, text, 0);
    text[at++] = '-';
    at = put_number(static_cast<std::uint64_t>(month), 2, text, at);
    text[at++] = '-';
    put_number(static_cast<std::uint64_t>(day), 2, text, at);
    text += 'T';
    text += time_of_day_text(time);
    text += 'Z';
    return text;
}

std::size_t detail::interrupted_lines(TraceTime time, int signal_number, const char* signal_name,
                                      std::span<char> buffer) {
    const auto number = static_cast<std::uint64_t>(signal_number < 0 ? 0 : signal_number);
    std::size_t at = put_text("* ", buffer, 0);
    // The formatter needs all 15 characters, so a short buffer leaves the time out whole.
    if (at + TIME_OF_DAY_LENGTH <= buffer.size()) {
        format_time_of_day(time, buffer.subspan(at).first<TIME_OF_DAY_LENGTH>());
        at += TIME_OF_DAY_LENGTH;
    }
    at = put_text(" signal ", buffer, at);
    at = put_number(number, 1, buffer, at);
    at = put_text("\ninterrupted by signal ", buffer, at);
    at = put_number(number, 1, buffer, at);
    at = put_text(" (", buffer, at);
    at = put_text(signal_name, buffer, at);
    return put_text(")\n", buffer, at);
}

}  // namespace platform
