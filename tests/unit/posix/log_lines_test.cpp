// The server's log lines: their fields, and what a client's text can and
// cannot do in them.
#include "servers/vxt-server/log_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono;
using vxt_server::ClientFacts;
using vxt_server::RefusalReason;

// 2024-02-29T23:59:58Z
const system_clock::time_point LEAP_DAY = sys_days{year{2024} / February / 29} + hours(23) +
                                          minutes(59) + seconds(58) + milliseconds(999);
// The first octet is the most significant byte: 0xC0 is 192, 0xA8 is 168, 0x0A is 10 and 0x05 is
// 5.
constexpr platform::Ipv4Address CLIENT = 0xC0A80A05;  // 192.168.10.5

// Checks the order and form of every field. The time is cut to whole seconds, so 23:59:58.999 is
// written as 23:59:58 and not rounded into March, while the duration keeps its milliseconds: 2045
// ms becomes 2.045.
TEST(LogLines, SessionLine) {
    vxt_server::SessionFacts facts;
    facts.time = LEAP_DAY;
    facts.client = ClientFacts{CLIENT, 40123, "TLSv1.3"};
    facts.user = "alice";
    facts.command = 91;
    facts.path = "reports\\2024 q1.txt";
    facts.bytes = 1048576;
    facts.status = 0;
    facts.duration = milliseconds(2045);
    EXPECT_EQ(vxt_server::session_line(facts),
              "2024-02-29T23:59:58Z session 192.168.10.5:40123 TLSv1.3 user=\"alice\" "
              "command=download path=\"reports\\5C2024 q1.txt\" bytes=1048576 status=0 "
              "duration=2.045");
    facts.status = std::nullopt;  // the session was killed before its end
    EXPECT_TRUE(
        vxt_server::session_line(facts).ends_with(" bytes=1048576 status=none duration=2.045"));
}

// Commands 91, 92, 128 and 131 are written as words, and 77 stands for a number without one, which
// is written as it is. A negative duration, as from -5 ms, is written as 0.000.
TEST(LogLines, CommandsAndDurations) {
    struct Case {
        std::uint16_t command;
        milliseconds duration;
        const char* expected_tail;
    };
    const Case cases[] = {
        {92, milliseconds(0), "command=upload path=\"\" bytes=0 status=0 duration=0.000"},
        {131, milliseconds(7), "command=query path=\"\" bytes=0 status=0 duration=0.007"},
        {128, milliseconds(60), "command=server-request path=\"\" bytes=0 status=0 duration=0.060"},
        {77, milliseconds(61001), "command=77 path=\"\" bytes=0 status=0 duration=61.001"},
        {91, milliseconds(-5), "command=download path=\"\" bytes=0 status=0 duration=0.000"},
    };
    for (const Case& c : cases) {
        // User, path, bytes and status are left at their defaults, which the expected lines show
        // as empty texts and zeros.
        vxt_server::SessionFacts facts;
        facts.time = sys_days{year{1999} / December / 31};
        facts.client = ClientFacts{0x7F000001, 1, "clear"};
        facts.command = c.command;
        facts.duration = c.duration;
        EXPECT_EQ(vxt_server::session_line(facts),
                  std::string("1999-12-31T00:00:00Z session 127.0.0.1:1 clear user=\"\" ") +
                      c.expected_tail)
            << c.command;
    }
}

// Pins the word for each reason. The words mostly follow the enumerators, but penalty_pair is
// written as penalty-user. A refused login has no bytes, status or duration, so its line ends with
// the reason.
TEST(LogLines, RefusedLoginLineForEachReason) {
    struct Case {
        RefusalReason reason;
        const char* word;
    };
    const Case cases[] = {
        {RefusalReason::unknown_user, "unknown-user"},
        {RefusalReason::wrong_password, "wrong-password"},
        {RefusalReason::locked, "locked"},
        {RefusalReason::clear_not_allowed, "clear-not-allowed"},
        {RefusalReason::user_mismatch, "user-mismatch"},
        {RefusalReason::penalty_pair, "penalty-user"},
        {RefusalReason::penalty_address, "penalty-address"},
        {RefusalReason::anonymous_off, "anonymous-off"},
    };
    for (const Case& c : cases) {
        vxt_server::RefusedLogin refusal;
        refusal.time = LEAP_DAY;
        refusal.client = ClientFacts{CLIENT, 1236, "clear"};
        refusal.user = "bob";
        refusal.command = 92;
        refusal.path = "in/new.dat";
        refusal.reason = c.reason;
        EXPECT_EQ(vxt_server::refused_login_line(refusal),
                  std::string("2024-02-29T23:59:58Z refused 192.168.10.5:1236 clear user=\"bob\" "
                              "command=upload path=\"in/new.dat\" reason=") +
                      c.word);
    }
}

// A byte that could end the field or break the line is written as a backslash and two upper-case
// hex digits. The backslash is escaped as well: a client that sends \22 gets \5C22, which cannot
// be mistaken for an escaped quote.
TEST(LogLines, ClientTextCannotEndItsFieldOrStartALine) {
    struct Case {
        // A std::string, because one case holds a NUL. That case gives its length, 3 + 1 + 4 = 8,
        // since a plain literal would end at the NUL.
        std::string text;
        // UTF-8 that is well formed stays readable, except for the control and line separator
        // cases, whose bytes are escaped one by one: C2 85 becomes \C2\85.
        const char* shown;
    };
    const Case cases[] = {
        {"plain name", "\"plain name\""},
        {"a\" status=0 x=\"", "\"a\\22 status=0 x=\\22\""},
        {"back\\slash", "\"back\\5Cslash\""},
        {"\\22 looks escaped", "\"\\5C22 looks escaped\""},
        {"line\nbreak\r", "\"line\\0Abreak\\0D\""},
        {std::string("nul\0byte", 8), "\"nul\\00byte\""},
        {"tab\tdel\x7f", "\"tab\\09del\\7F\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},        // well-formed UTF-8 kept
        {"bad\xc3", "\"bad\\C3\""},                // cut short
        {"c1\xc2\x85", "\"c1\\C2\\85\""},          // NEL, a C1 control
        {"ls\xe2\x80\xa8", "\"ls\\E2\\80\\A8\""},  // the line separator
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vxt_server::quoted_client_text(c.text), c.shown);
    }
    vxt_server::RefusedLogin refusal;
    refusal.time = LEAP_DAY;
    // If the newline came through, the rest of this name would read as a session line of its own.
    refusal.user = "x\n2024-01-01T00:00:00Z session 1.2.3.4:5";
    const std::string line = vxt_server::refused_login_line(refusal);
    // No newline at all, so the returned line does not carry its own line end either.
    EXPECT_EQ(line.find('\n'), std::string::npos);
}

// The cases sit where date arithmetic tends to go wrong: the epoch itself, a leap day, the first
// second that a signed 32-bit count cannot hold (2^31, one after 03:14:07), and 2100, which is not
// a leap year.
TEST(LogLines, Times) {
    const std::pair<system_clock::time_point, const char*> cases[] = {
        {system_clock::time_point{}, "1970-01-01T00:00:00Z"},
        {LEAP_DAY, "2024-02-29T23:59:58Z"},
        {sys_days{year{2038} / January / 19} + hours(3) + minutes(14) + seconds(8),
         "2038-01-19T03:14:08Z"},
        {sys_days{year{2100} / March / 1}, "2100-03-01T00:00:00Z"},
    };
    for (const auto& [time, text] : cases) {
        EXPECT_EQ(vxt_server::log_time(time), text);
    }
}

}  // namespace
