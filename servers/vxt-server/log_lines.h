// The server's log lines: one a session, one a refused login. Pure: the
// time and every fact are passed in, and the line comes back as text.
//
// A line is "TIME WHAT key=value ...", TIME the UTC time as
// YYYY-MM-DDTHH:MM:SSZ. What the client chose (the user, the path) is
// quoted and shown as the wire trace shows text (wire_trace::one_line), with
// a quote and a backslash also written \XX, so that a client's text can
// neither end its field nor start a line. Only the fields named here reach a
// line: the credentials, a password and its Base64 have no way in.
//
// Error convention: nothing here fails.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/socket.h"

namespace vxt_server {

// Where a connection came from and how: "clear", or the TLS version's name
// ("TLSv1.3").
struct ClientFacts {
    platform::Ipv4Address address = 0;
    std::uint16_t port = 0;
    std::string_view transport = "clear";
};

struct SessionFacts {
    std::chrono::system_clock::time_point time;  // when it ended
    ClientFacts client;
    std::string_view user;
    std::uint16_t command = 0;  // the request's command number
    std::string_view path;
    std::uint64_t bytes = 0;  // the file's or the report's bytes moved
    // None when the session gave no end (it crashed or was killed).
    std::optional<std::uint16_t> status = 0;
    std::chrono::milliseconds duration{0};
};

// "TIME session ADDRESS:PORT TRANSPORT user="U" command=NAME path="P"
// bytes=N status=S duration=SECONDS.mmm": NAME is download, upload, query
// or server-request, or the number of any other command; S is none for a
// session that gave no end.
std::string session_line(const SessionFacts& facts);

// Why a login was refused; each a word of its own in the line.
enum class RefusalReason {
    unknown_user,       // unknown-user
    wrong_password,     // wrong-password
    locked,             // locked
    clear_not_allowed,  // clear-not-allowed: a password in the clear from outside clear-logins
    user_mismatch,      // user-mismatch: the request's user is not the credentials'
    penalty_pair,       // penalty-user: this user from this address failed too often
    penalty_address,    // penalty-address: this address failed too often
    anonymous_off,      // anonymous-off: anonymous asked for, none configured
};

struct RefusedLogin {
    std::chrono::system_clock::time_point time;  // when the request arrived
    ClientFacts client;
    std::string_view user;
    std::uint16_t command = 0;
    std::string_view path;
    RefusalReason reason = RefusalReason::wrong_password;
};

// "TIME refused ADDRESS:PORT TRANSPORT user="U" command=NAME path="P"
// reason=WORD".
std::string refused_login_line(const RefusedLogin& refusal);

// The word a reason is logged as.
std::string_view refusal_word(RefusalReason reason);

// Client text as it shows in a line, quotes included.
std::string quoted_client_text(std::string_view text);

// The time as "YYYY-MM-DDTHH:MM:SSZ" (UTC, whole seconds).
std::string log_time(std::chrono::system_clock::time_point time);

}  // namespace vxt_server
