/*
 * Turns configuration text into a Settings laid over its defaults, gathering faults instead of
 * stopping at the first. Each line is split into words, its keyword is looked up in a table, and
 * its values are counted before the table's setter parses them and stores the result through a
 * reference to the shared Settings. After the last line a second pass compares settings with one
 * another and sorts the faults by line. The network and root helpers at the end rely on forms that
 * the setters have checked.
 */
#include "servers/vxt-server/server_conf.h"

#include <algorithm>
#include <limits>

#include "core/tls_config/config_words.h"
#include "platform/server_socket.h"

namespace vxt_server {
namespace {

using tls_config::Words;

// What a fault is called: fixed words, so that a site's scripts may match them.
constexpr std::string_view MALFORMED = "malformed line";
constexpr std::string_view MISSING_VALUE = "missing value";
constexpr std::string_view TOO_MANY_VALUES = "too many values";
constexpr std::string_view EMPTY_VALUE = "empty value";
constexpr std::string_view REPEATED = "given twice";
constexpr std::string_view NOT_ABSOLUTE = "must be an absolute path";
constexpr std::string_view BAD_PATTERN = "a % must be followed by u or %";
constexpr std::string_view BAD_LISTEN = "must be an IPv4 address, with :PORT of 1 to 65535 or none";
constexpr std::string_view LISTEN_TWICE = "address and port given twice";
constexpr std::string_view BAD_NETWORK =
    "must be IPv4 networks as ADDRESS/BITS (0 to 32, no bits set past them)";
constexpr std::string_view BAD_YES_NO = "must be yes or no";
constexpr std::string_view BAD_REPORTS = "must be counts or full";
constexpr std::string_view BAD_COUNT = "must be a whole number from 1 to 1000000";
constexpr std::string_view BAD_DURATION =
    "must be a whole number with ms, s or min (s when none), at most 24 hours";
constexpr std::string_view BAD_WHOLE_SECONDS = "must be a whole number of seconds, at least 1";
constexpr std::string_view BAD_SIZE = "must be a whole number with K, M, G or T or none";
constexpr std::string_view BAD_UPLOAD = "must be at most 4294967295 bytes, the request's limit";
constexpr std::string_view BAD_UMASK = "must be an octal number from 0 to 777";
constexpr std::string_view BAD_USER = "must be a user name without blanks, ':' or '/'";
constexpr std::string_view CERT_WITHOUT_KEY = "tls-cert without tls-key";
constexpr std::string_view KEY_WITHOUT_CERT = "tls-key without tls-cert";
constexpr std::string_view TLS_ONLY_WITHOUT_CERT = "tls-only yes without tls-cert";
// Worded to be read after its keyword, as the other reasons are: "max-per-address: more than
// max-connections".
constexpr std::string_view MORE_PER_ADDRESS = "more than max-connections";
constexpr std::string_view SAME_USERS = "the same user as preauth-user";

// BAD_COUNT spells this number out, so the two have to change together.
constexpr int MOST_COUNT = 1000000;
// 86,400,000 ms, which fits an int: the setters that narrow a parsed duration to int depend on
// that. BAD_DURATION states the same limit in words.
constexpr long long MOST_MS = 24LL * 3600 * 1000;

std::optional<int> parse_count(std::string_view text) {
    const auto value = tls_config::decimal_value(text);
    if (!value || *value < 1 || *value > MOST_COUNT) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

// A duration in milliseconds: a number and its unit, s when none.
std::optional<long long> parse_duration_ms(std::string_view text) {
    struct Unit {
        std::string_view suffix;
        long long ms;
    };
    // min before ms and s, whose letters it does not end in; ms before s.
    constexpr Unit UNITS[] = {{"min", 60000}, {"ms", 1}, {"s", 1000}};
    // A bare number keeps this scale, so "90" gives 90000.
    long long scale = 1000;
    for (const Unit& unit : UNITS) {
        if (text.ends_with(unit.suffix)) {
            text.remove_suffix(unit.suffix.size());
            scale = unit.ms;
            break;
        }
    }
    const auto value = tls_config::decimal_value(text);
    // The limit is divided by the scale, rather than the value multiplied, so that a huge number
    // cannot overflow before it is compared. With "min" the largest value let through is 86400000
    // / 60000 = 1440.
    if (!value || *value > static_cast<std::uint64_t>(MOST_MS / scale)) {
        return std::nullopt;
    }
    return static_cast<long long>(*value) * scale;
}

// A size in bytes, with the suffix turned into a left shift: "64M" finds M at index 1, shifts by
// 20 and gives 67108864. Only capital suffix letters are recognised.
std::optional<std::uint64_t> parse_size(std::string_view text) {
    int shift = 0;
    if (!text.empty()) {
        constexpr std::string_view SUFFIXES = "KMGT";
        const auto at = SUFFIXES.find(text.back());
        if (at != std::string_view::npos) {
            shift = 10 * static_cast<int>(at + 1);
            text.remove_suffix(1);
        }
    }
    const auto value = tls_config::decimal_value(text);
    // Shifting the maximum right gives the largest value that loses no bits when shifted left. For
    // T that is 16777215; 16777216T would be exactly 2^64 and is refused.
    if (!value || *value > (std::numeric_limits<std::uint64_t>::max() >> shift)) {
        return std::nullopt;
    }
    return *value << shift;
}

// The mask with the top prefix bits set: 8 gives 0xFF000000. Prefix 0 is a case of its own because
// shifting a 32-bit value by 32 is undefined in C++.
platform::Ipv4Address network_mask(int prefix) {
    return prefix == 0 ? 0 : ~platform::Ipv4Address{0} << (32 - prefix);
}

std::optional<Network> parse_network(std::string_view text) {
    const auto slash = text.find('/');
    // Without a slash the position is npos, and substr then takes the whole text; the prefix stays
    // 32, a single host.
    const auto address = platform::strict_dotted_address(text.substr(0, slash));
    if (!address) {
        return std::nullopt;
    }
    int prefix = 32;
    if (slash != std::string_view::npos) {
        const std::string_view bits = text.substr(slash + 1);
        const auto value = tls_config::decimal_value(bits);
        // The length test also refuses zero-padded forms such as "/008", whatever their value.
        if (!value || bits.size() > 2 || *value > 32) {
            return std::nullopt;
        }
        prefix = static_cast<int>(*value);
    }
    if ((*address & ~network_mask(prefix)) != 0) {
        return std::nullopt;  // 10.1.2.3/8 is a typing error, not 10.0.0.0/8
    }
    return Network{*address, prefix};
}

std::optional<Listen> parse_listen(std::string_view text) {
    const auto colon = text.find(':');
    const auto address = platform::strict_dotted_address(text.substr(0, colon));
    if (!address) {
        return std::nullopt;
    }
    // The default port is filled in here, so an address alone and the same address with :1235
    // compare equal in set_listen.
    Listen listen{*address, DEFAULT_PORT};
    if (colon != std::string_view::npos) {
        const auto port = tls_config::parse_port(text.substr(colon + 1));
        if (!port) {
            return std::nullopt;
        }
        listen.port = *port;
    }
    return listen;
}

// Steps over each valid pair as a whole, so in "%%u" the second % does not begin a new pair. A %
// at the very end is a fault; the end is tested first to keep the next index in range.
bool valid_pattern(std::string_view pattern) {
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        if (pattern[at] == '%') {
            if (at + 1 == pattern.size() || (pattern[at + 1] != 'u' && pattern[at + 1] != '%')) {
                return false;
            }
            ++at;
        }
    }
    return true;
}

// Checks the form of the name only; whether such an account exists is not looked up here.
bool valid_system_user(std::string_view name) {
    return !name.empty() && name.find_first_of(" \t:/") == std::string_view::npos;
}

// A keyword's values, and what the lines before have set.
struct Line {
    // The members are references, so a setter can write to the settings and the flag through a
    // const Line. They belong to parse_server_conf and outlive the call.
    const Words& words;
    Settings& settings;
    bool& listen_given;  // the first listen line replaces the default
};

// Each returns the line's fault, or an empty text.
using SetKeyword = std::string_view (*)(const Line& at);

// The member is a template argument so that each setting gets a plain function of the SetKeyword
// type, which the table can hold. Reading words[1] relies on take_keyword having found a value
// that is not empty.
template <std::string Settings::*field>
std::string_view set_absolute(const Line& at) {
    if (!at.words[1].starts_with('/')) {
        return NOT_ABSOLUTE;
    }
    at.settings.*field = at.words[1];
    return {};
}

// The pattern is stored unexpanded; user_root fills it in for each user and relies on the check
// made here.
std::string_view set_root(const Line& at) {
    if (!at.words[1].starts_with('/')) {
        return NOT_ABSOLUTE;
    }
    if (!valid_pattern(at.words[1])) {
        return BAD_PATTERN;
    }
    at.settings.root_pattern = at.words[1];
    return {};
}

// Apart from set_absolute because this setting is an optional string, where having no value has a
// meaning. A % in it is kept as an ordinary character.
std::string_view set_anonymous(const Line& at) {
    if (!at.words[1].starts_with('/')) {
        return NOT_ABSOLUTE;
    }
    at.settings.anonymous_root = at.words[1];
    return {};
}

std::string_view set_listen(const Line& at) {
    const auto listen = parse_listen(at.words[1]);
    if (!listen) {
        return BAD_LISTEN;
    }
    auto& all = at.settings.listen;
    if (!at.listen_given) {
        all.clear();
        at.listen_given = true;
    }
    if (std::find(all.begin(), all.end(), *listen) != all.end()) {
        return LISTEN_TWICE;
    }
    all.push_back(*listen);
    return {};
}

std::string_view set_clear_logins(const Line& at) {
    // Collected apart from the settings, so that one bad network keeps the whole line out.
    // Networks from earlier lines stay, and the new ones are added after them.
    std::vector<Network> networks;
    for (auto word = at.words.begin() + 1; word != at.words.end(); ++word) {
        const auto network = parse_network(*word);
        if (!network) {
            return BAD_NETWORK;
        }
        networks.push_back(*network);
    }
    at.settings.clear_logins.insert(at.settings.clear_logins.end(), networks.begin(),
                                    networks.end());
    return {};
}

template <bool Settings::*field>
std::string_view set_yes_no(const Line& at) {
    const bool yes = tls_config::same_letters(at.words[1], "yes");
    if (!yes && !tls_config::same_letters(at.words[1], "no")) {
        return BAD_YES_NO;
    }
    at.settings.*field = yes;
    return {};
}

std::string_view set_reports(const Line& at) {
    if (tls_config::same_letters(at.words[1], "full")) {
        at.settings.reports = Reports::full;
    } else if (tls_config::same_letters(at.words[1], "counts")) {
        at.settings.reports = Reports::counts;
    } else {
        return BAD_REPORTS;
    }
    return {};
}

template <int Settings::*field>
std::string_view set_count(const Line& at) {
    const auto value = parse_count(at.words[1]);
    if (!value) {
        return BAD_COUNT;
    }
    at.settings.*field = *value;
    return {};
}

// A limit of server::Limits in milliseconds; at least 1.
template <int server::Limits::*field>
std::string_view set_limit_ms(const Line& at) {
    const auto ms = parse_duration_ms(at.words[1]);
    // The lower bound refuses "0", which parse_duration_ms itself lets through. The upper bound
    // there makes the cast to int below lossless.
    if (!ms || *ms < 1) {
        return BAD_DURATION;
    }
    at.settings.limits.*field = static_cast<int>(*ms);
    return {};
}

std::string_view set_stream_minimum(const Line& at) {
    const auto size = parse_size(at.words[1]);
    if (!size) {
        return BAD_SIZE;
    }
    at.settings.limits.stream_minimum = *size;
    return {};
}

std::string_view set_max_upload(const Line& at) {
    const auto size = parse_size(at.words[1]);
    if (!size) {
        return BAD_SIZE;
    }
    // "4G" is 4294967296, one more than fits, and is refused; 4294967295 is the largest accepted.
    if (*size > 0xFFFFFFFFu) {
        return BAD_UPLOAD;
    }
    at.settings.max_upload = *size;
    return {};
}

std::string_view set_free_space_floor(const Line& at) {
    const auto size = parse_size(at.words[1]);
    if (!size) {
        return BAD_SIZE;
    }
    at.settings.free_space_floor = *size;
    return {};
}

template <std::chrono::seconds Settings::*field>
std::string_view set_seconds(const Line& at) {
    const auto ms = parse_duration_ms(at.words[1]);
    if (!ms) {
        return BAD_DURATION;
    }
    // The remainder test refuses "1500ms", which whole seconds cannot hold, while "2000ms" becomes
    // 2. Zero has no remainder, so it needs the first test.
    if (*ms < 1000 || *ms % 1000 != 0) {
        return BAD_WHOLE_SECONDS;
    }
    at.settings.*field = std::chrono::seconds(*ms / 1000);
    return {};
}

// Zero is accepted here, unlike in set_limit_ms, and means no delay.
std::string_view set_refusal_delay(const Line& at) {
    const auto ms = parse_duration_ms(at.words[1]);
    if (!ms) {
        return BAD_DURATION;
    }
    at.settings.refusal_delay_ms = static_cast<int>(*ms);
    return {};
}

std::string_view set_umask(const Line& at) {
    const std::string& text = at.words[1];
    // Four digits leave room for a leading zero, as in "0022". With only octal digits, and at most
    // four, stoul below has nothing to throw on.
    if (text.empty() || text.size() > 4 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        return BAD_UMASK;
    }
    const unsigned value = static_cast<unsigned>(std::stoul(text, nullptr, 8));
    // Four digits can still be too large: "1000" is 512, and 0777 is 511.
    if (value > 0777) {
        return BAD_UMASK;
    }
    at.settings.umask = value;
    return {};
}

template <std::string Settings::*field>
std::string_view set_system_user(const Line& at) {
    if (!valid_system_user(at.words[1])) {
        return BAD_USER;
    }
    at.settings.*field = at.words[1];
    return {};
}

struct Keyword {
    std::string_view name;
    SetKeyword set;
    bool repeats = false;      // may be given more than once
    bool many_values = false;  // one value or more; otherwise exactly one
};

// Names are matched in either case. A new keyword needs an entry here and a setter; the two flags
// are left out for one that is given once with one value.
constexpr Keyword KEYWORDS[] = {
    {"listen", set_listen, true},
    {"users", set_absolute<&Settings::users_file>},
    {"root", set_root},
    {"anonymous", set_anonymous},
    {"clear-logins", set_clear_logins, true, true},
    {"tls-cert", set_absolute<&Settings::tls_cert>},
    {"tls-key", set_absolute<&Settings::tls_key>},
    {"tls-only", set_yes_no<&Settings::tls_only>},
    {"reports", set_reports},
    {"max-connections", set_count<&Settings::max_connections>},
    {"max-per-address", set_count<&Settings::max_per_address>},
    {"idle-limit", set_limit_ms<&server::Limits::idle_limit_ms>},
    {"request-limit", set_limit_ms<&server::Limits::request_limit_ms>},
    {"stream-window", set_limit_ms<&server::Limits::stream_window_ms>},
    {"stream-minimum", set_stream_minimum},
    {"max-upload", set_max_upload},
    {"free-space-floor", set_free_space_floor},
    {"penalty-per-pair", set_count<&Settings::penalty_per_pair>},
    {"penalty-per-address", set_count<&Settings::penalty_per_address>},
    {"penalty-window", set_seconds<&Settings::penalty_window>},
    {"penalty-duration", set_seconds<&Settings::penalty_duration>},
    {"refusal-delay", set_refusal_delay},
    {"umask", set_umask},
    {"preauth-user", set_system_user<&Settings::preauth_user>},
    {"preauth-root", set_absolute<&Settings::preauth_root>},
    {"data-user", set_system_user<&Settings::data_user>},
};

// The fault of a keyword's line; empty when there is none.
std::string_view take_keyword(const Keyword& keyword, const Line& at) {
    // The first word is the keyword itself. The caller has skipped lines without words, so the
    // subtraction cannot wrap round.
    const std::size_t values = at.words.size() - 1;
    if (values == 0) {
        return MISSING_VALUE;
    }
    if (values > 1 && !keyword.many_values) {
        return TOO_MANY_VALUES;
    }
    // Every value is tested, not just the first, so a setter need not consider empty words.
    if (std::any_of(at.words.begin() + 1, at.words.end(),
                    [](const std::string& word) { return word.empty(); })) {
        return EMPTY_VALUE;
    }
    return keyword.set(at);
}

// The line each keyword was last given on; 0 when never.
struct GivenLines {
    // The views point at the names in KEYWORDS, which last as long as the program, not at the text
    // being parsed.
    std::vector<std::pair<std::string_view, int>> lines;
    // Asked only about keywords that may not repeat. Those have one entry at most, since a
    // repeated line adds none.
    int of(std::string_view name) const {
        for (const auto& [keyword, line] : lines) {
            if (keyword == name) {
                return line;
            }
        }
        return 0;
    }
};

// What the lines say together, each fault at the line that shows it.
void check_together(const GivenLines& given, ParsedConf& parsed) {
    const Settings& settings = parsed.settings;
    auto fault = [&](std::string_view keyword, std::string_view reason) {
        parsed.faults.push_back({given.of(keyword), std::string(keyword), std::string(reason)});
    };
    // A line at fault leaves its setting at the default, here empty. A refused tls-key line
    // therefore also brings this fault to a good tls-cert line.
    if (!settings.tls_cert.empty() && settings.tls_key.empty()) {
        fault("tls-cert", CERT_WITHOUT_KEY);
    }
    if (!settings.tls_key.empty() && settings.tls_cert.empty()) {
        fault("tls-key", KEY_WITHOUT_CERT);
    }
    if (settings.tls_only && settings.tls_cert.empty()) {
        fault("tls-only", TLS_ONLY_WITHOUT_CERT);
    }
    if (settings.max_per_address > settings.max_connections) {
        fault("max-per-address", MORE_PER_ADDRESS);
    }
    if (settings.data_user == settings.preauth_user) {
        // The two defaults differ, so equal names mean that at least one was given. With only
        // "preauth-user vxt-data" in the text, the fault goes to preauth-user.
        fault(given.of("data-user") != 0 ? "data-user" : "preauth-user", SAME_USERS);
    }
    std::stable_sort(parsed.faults.begin(), parsed.faults.end(),
                     [](const ConfFault& a, const ConfFault& b) { return a.line < b.line; });
}

}  // namespace

ParsedConf parse_server_conf(std::string_view text) {
    ParsedConf parsed;
    GivenLines given;
    bool listen_given = false;
    int line_number = 0;
    for (const std::string_view line : tls_config::config_lines(text)) {
        // Counted before any line is skipped, so that blank lines and comments keep the numbers
        // true to the text.
        ++line_number;
        const auto words = tls_config::split_words(line);
        if (!words) {
            parsed.faults.push_back({line_number, {}, std::string(MALFORMED)});
            continue;
        }
        if (words->empty()) {
            continue;
        }
        const Keyword* keyword = nullptr;
        for (const Keyword& candidate : KEYWORDS) {
            if (tls_config::same_letters((*words)[0], candidate.name)) {
                keyword = &candidate;
            }
        }
        if (keyword == nullptr) {
            parsed.faults.push_back({line_number, {}, tls_config::unknown_keyword((*words)[0])});
            continue;
        }
        std::string_view fault;
        // The first line's value stays in force. A first line that was itself at fault also counts
        // as given, so a later correction is still reported as a repeat.
        if (!keyword->repeats && given.of(keyword->name) != 0) {
            fault = REPEATED;
        } else {
            fault = take_keyword(*keyword, {*words, parsed.settings, listen_given});
            given.lines.emplace_back(keyword->name, line_number);
        }
        if (!fault.empty()) {
            parsed.faults.push_back({line_number, std::string(keyword->name), std::string(fault)});
        }
    }
    check_together(given, parsed);
    return parsed;
}

// For example "server.conf:12: umask: must be an octal number from 0 to 777".
std::string conf_fault_line(std::string_view file, const ConfFault& fault) {
    std::string text(file);
    if (fault.line > 0) {
        text.append(":").append(std::to_string(fault.line));
    }
    text.append(": ");
    if (!fault.keyword.empty()) {
        text.append(fault.keyword).append(": ");
    }
    return text.append(fault.reason);
}

bool in_networks(std::span<const Network> networks, platform::Ipv4Address address) {
    return std::any_of(networks.begin(), networks.end(), [address](const Network& network) {
        return (address & network_mask(network.prefix)) == network.address;
    });
}

// The pattern "/srv/%u/100%%" gives "/srv/anna/100%" for the user anna. Only the pattern is
// scanned, so a % in the user's name is copied, not expanded. A directory of the user's own is
// returned as it stands.
std::string user_root(const Settings& settings, std::string_view user,
                      std::string_view own_directory) {
    if (!own_directory.empty()) {
        return std::string(own_directory);
    }
    std::string root;
    const std::string& pattern = settings.root_pattern;
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        // A % that ends the pattern is copied as it is; set_root refuses such a pattern, so this
        // matters only for Settings filled in some other way.
        if (pattern[at] == '%' && at + 1 < pattern.size()) {
            ++at;
            if (pattern[at] == 'u') {
                root.append(user);
            } else {
                root += pattern[at];
            }
        } else {
            root += pattern[at];
        }
    }
    return root;
}

}  // namespace vxt_server
