// The server's log lines.
#include "servers/vxt-server/log_lines.h"

#include "core/vxt/vxt_req.h"
#include "core/wire/dotted.h"
#include "core/wire_trace/wire_trace.h"

namespace vxt_server {
namespace {

// A number as at least two digits, as a time's parts are written.
void append_two_digits(std::string& text, unsigned number) {
    // 7 becomes "07". A number of three digits or more goes out whole, which session_line relies
    // on for its milliseconds.
    if (number < 10) {
        text += '0';
    }
    text += std::to_string(number);
}

// The commands by the names the lines give them.
struct CommandName {
    std::uint16_t command;
    std::string_view name;
};
constexpr CommandName COMMAND_NAMES[] = {
    {vxt::DOWNLOAD_REQUEST, "download"},
    {vxt::UPLOAD_REQUEST, "upload"},
    {vxt::SESSION_QUERY_REQUEST, "query"},
    {vxt::SERVER_REQUEST, "server-request"},
};

std::string command_name(std::uint16_t command) {
    for (const CommandName& row : COMMAND_NAMES) {
        if (row.command == command) {
            return std::string(row.name);
        }
    }
    // A command without a row still shows, as its decimal number.
    return std::to_string(command);
}

// Each reason's word, one row each.
struct ReasonWord {
    RefusalReason reason;
    std::string_view word;
};
// refusal_word searches this table, so a new reason needs a row here or it is logged as "unknown".
constexpr ReasonWord REASON_WORDS[] = {
    {RefusalReason::unknown_user, "unknown-user"},
    {RefusalReason::wrong_password, "wrong-password"},
    {RefusalReason::locked, "locked"},
    {RefusalReason::clear_not_allowed, "clear-not-allowed"},
    {RefusalReason::user_mismatch, "user-mismatch"},
    {RefusalReason::penalty_pair, "penalty-user"},
    {RefusalReason::penalty_address, "penalty-address"},
    {RefusalReason::anonymous_off, "anonymous-off"},
};

// "TIME WHAT ADDRESS:PORT TRANSPORT user="U" command=NAME path="P"": what
// both lines begin with.
std::string line_start(std::chrono::system_clock::time_point time, std::string_view what,
                       const ClientFacts& client, std::string_view user, std::uint16_t command,
                       std::string_view path) {
    std::string line = log_time(time);
    line += ' ';
    line += what;
    line += ' ';
    line += wire::dotted_text(client.address);
    line += ':';
    line += std::to_string(client.port);
    line += ' ';
    // The transport gets no quotes, unlike the user and the path, but still passes through
    // one_line.
    line += wire_trace::one_line(client.transport);
    line += " user=";
    line += quoted_client_text(user);
    line += " command=";
    line += command_name(command);
    line += " path=";
    line += quoted_client_text(path);
    return line;
}

}  // namespace

std::string log_time(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // floor rounds towards the earlier day even before 1970, so the rest of the day is never
    // negative: one second before 1970 gives 1969-12-31 and 23:59:59.
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    // Fractions of a second are dropped, not rounded: 59.999 seconds are written as 59.
    const hh_mm_ss<seconds> of_day{floor<seconds>(time - day)};
    std::string text = std::to_string(static_cast<int>(date.year()));
    text += '-';
    append_two_digits(text, static_cast<unsigned>(date.month()));
    text += '-';
    append_two_digits(text, static_cast<unsigned>(date.day()));
    text += 'T';
    append_two_digits(text, static_cast<unsigned>(of_day.hours().count()));
    text += ':';
    append_two_digits(text, static_cast<unsigned>(of_day.minutes().count()));
    text += ':';
    append_two_digits(text, static_cast<unsigned>(of_day.seconds().count()));
    text += 'Z';
    return text;
}

std::string quoted_client_text(std::string_view text) {
    // A quote and a backslash first, in the form one_line gives the rest:
    // one_line keeps the \XX so written as it stands.
    std::string marked;
    marked.reserve(text.size());
    // The backslash is marked as well as the quote, so that the two cannot be confused: a quote
    // becomes \22, while a client's own text \22 becomes \5C22.
    for (const char c : text) {
        if (c == '"') {
            marked += "\\22";
        } else if (c == '\\') {
            marked += "\\5C";
        } else {
            marked += c;
        }
    }
    // The enclosing quotes are added outside the marked text, so they stay bare while the client's
    // own are already written as \22.
    std::string quoted = "\"";
    quoted += wire_trace::one_line(marked);
    quoted += '"';
    return quoted;
}

std::string session_line(const SessionFacts& facts) {
    std::string line =
        line_start(facts.time, "session", facts.client, facts.user, facts.command, facts.path);
    line += " bytes=";
    line += std::to_string(facts.bytes);
    line += " status=";
    // A status of 0 is written as "0"; only an empty optional gives "none".
    line += facts.status ? std::to_string(*facts.status) : "none";
    // A negative duration counts as 0. Its remainder would otherwise turn into a huge number in
    // the unsigned cast below.
    const auto milliseconds = facts.duration.count() < 0 ? 0 : facts.duration.count();
    line += " duration=";
    line += std::to_string(milliseconds / 1000);
    line += '.';
    const auto fraction = static_cast<unsigned>(milliseconds % 1000);
    // The fraction needs three digits, and append_two_digits pads to two, so one more zero goes in
    // front below 100: 12045 ms gives "12." then "0" and "45", and a fraction of 7 gives "0" and
    // "07".
    if (fraction < 100) {
        line += '0';
    }
    append_two_digits(line, fraction);
    return line;
}

// The view returned points at a string literal, so it stays valid after the call.
std::string_view refusal_word(RefusalReason reason) {
    for (const ReasonWord& row : REASON_WORDS) {
        if (row.reason == reason) {
            return row.word;
        }
    }
    return "unknown";
}

// Shares its beginning with session_line through line_start, so a change to the common fields
// there alters both kinds of line.
std::string refused_login_line(const RefusedLogin& refusal) {
    std::string line = line_start(refusal.time, "refused", refusal.client, refusal.user,
                                  refusal.command, refusal.path);
    line += " reason=";
    line += refusal_word(refusal.reason);
    return line;
}

}  // namespace vxt_server
