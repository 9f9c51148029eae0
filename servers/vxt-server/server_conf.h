// The server's configuration (server.conf): its text parsed into settings,
// every fault of the whole text with its line and keyword. Reads no file:
// see server_files.h.
//
// The form is tls.conf's: one keyword and its values a line, words
// separated by blanks ("double quotes" keep a blank inside one word), a
// word that starts with '#' begins a comment; keywords in either case.
// Durations are a number and a unit (ms, s, min; s when none), sizes a
// number with an optional K, M, G or T (powers of 1024).
//
// Error convention: parse_server_conf never fails; it returns the settings
// the text gives (defaults where it gives none, and where a line is at
// fault) with every fault found. Settings with faults are not to be used.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/server/limits.h"
#include "platform/socket.h"

namespace vxt_server {

inline constexpr std::uint16_t DEFAULT_PORT = 1235;

// An address and port to listen on.
struct Listen {
    platform::Ipv4Address address = 0;  // 0: every IPv4 address
    std::uint16_t port = DEFAULT_PORT;
    bool operator==(const Listen&) const = default;
};

// An IPv4 network in CIDR form: address/prefix, the address's bits past the
// prefix zero.
struct Network {
    platform::Ipv4Address address = 0;
    int prefix = 32;
    bool operator==(const Network&) const = default;
};

// Which report the server request gives.
enum class Reports {
    counts,  // the counts only
    full,    // the last 1,000 sessions, as the test server gives them
};

struct Settings {
    std::vector<Listen> listen{Listen{}};  // listen: every line adds one, the first replaces this
    std::string users_file = "/etc/vxt/users";
    std::string root_pattern = "/var/lib/vxt-server/%u";  // %u: the user's name, %%: one %
    std::optional<std::string> anonymous_root;            // none: no anonymous downloads
    std::vector<Network> clear_logins;                    // where a password may come in the clear
    std::string tls_cert;  // PEM chain; given with tls_key or neither
    std::string tls_key;
    bool tls_only = false;  // refuses the clear (needs tls_cert)
    Reports reports = Reports::counts;
    int max_connections = 64;
    int max_per_address = 8;
    server::Limits limits;
    // The largest upload announced; by default the request's own limit.
    std::uint64_t max_upload = 0xFFFFFFFFu;
    // An upload that would leave less free space than this is refused.
    std::uint64_t free_space_floor = std::uint64_t{64} << 20;
    // The penalties: after penalty_per_pair failures of one user from one
    // address within penalty_window, that pair is refused for
    // penalty_duration; after penalty_per_address from one address, the address.
    int penalty_per_pair = 5;
    int penalty_per_address = 50;
    std::chrono::seconds penalty_window{600};
    std::chrono::seconds penalty_duration{600};
    int refusal_delay_ms = 2000;
    unsigned umask = 022;
    std::string preauth_user = "vxt-preauth";
    std::string preauth_root = "/var/empty";  // an empty directory the pre-login process is shut in
    std::string data_user = "vxt-data";
};

// A fault of one line (or of the whole text, line 0), with the keyword it
// is about (empty for a line whose words cannot be read).
struct ConfFault {
    int line = 0;
    std::string keyword;
    std::string reason;
    bool operator==(const ConfFault&) const = default;
};

struct ParsedConf {
    Settings settings;
    std::vector<ConfFault> faults;  // in the order of the text
};

// Checks the whole text: every line, then what lines say together (a
// certificate without its key, tls-only without a certificate).
ParsedConf parse_server_conf(std::string_view text);

// "FILE:LINE: KEYWORD: REASON" (without "KEYWORD: " when it has none, and
// without ":LINE" for a fault of the whole text).
std::string conf_fault_line(std::string_view file, const ConfFault& fault);

// Whether address lies in one of networks.
bool in_networks(std::span<const Network> networks, platform::Ipv4Address address);

// The root of user's files: own_directory when not empty (the users file's
// entry names one), else the root pattern with %u expanded.
std::string user_root(const Settings& settings, std::string_view user,
                      std::string_view own_directory = {});

}  // namespace vxt_server
