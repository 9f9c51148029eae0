/*
 * Parses a configuration text into host blocks and matches hosts and ports against them. parse
 * feeds each line's words to take_line, which opens a block at "host" and otherwise looks the
 * keyword up in KEYWORDS, whose setter writes into the open block. A block joins the result only
 * through close_block, at the next "host" or at the end of the text, because some faults show only
 * when it is complete. The first fault ends the parse and no blocks are returned. host_matches,
 * find_block and map_port then work on finished blocks and keep no state.
 */
#include "core/tls_config/tls_config.h"

#include <algorithm>

#include "core/common/path_text.h"
#include "core/tls_config/config_words.h"
#include "platform/certificate_rules.h"
#include "platform/config_file.h"

namespace tls_config {
namespace {

// What a fault is called. Fixed texts: the Windows programs print them too.
constexpr std::string_view MALFORMED = "malformed line";
constexpr std::string_view OUTSIDE_BLOCK = "keyword outside a host block";
constexpr std::string_view NO_PATTERN = "host needs a pattern";
constexpr std::string_view MISSING_VALUE = "missing value";
constexpr std::string_view TOO_MANY_VALUES = "too many values";
constexpr std::string_view EMPTY_VALUE = "empty value";
constexpr std::string_view REPEATED = "keyword given twice in one block";
constexpr std::string_view BAD_TLS = "tls must be on, off or required";
constexpr std::string_view BAD_PIN = "pin must be sha256// and the base64 of 32 bytes";
constexpr std::string_view BAD_PORT = "port must be two numbers from 1 to 65535";
constexpr std::string_view PORT_FORM = "port takes two ports: FROM TO";
constexpr std::string_view PORT_TWICE = "port mapped twice";
constexpr std::string_view BAD_VERIFY_NAME =
    "verify-name must be one host name or address, without wildcards";
constexpr std::string_view BAD_VERSION = "min-version must be 1.2 or 1.3";
constexpr std::string_view NO_TLS_LINE = "host block without a tls line";
constexpr std::string_view CERT_WITHOUT_KEY = "cert without key";
constexpr std::string_view KEY_WITHOUT_CERT = "key without cert";
constexpr std::string_view TILDE_IN_SYSTEM_FILE = "no ~ in the system's file";
constexpr std::string_view TILDE_WITHOUT_HOME = "~ without a home directory";

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Joins name to directory unless name is absolute or there is no directory: "/etc/x" and "ca.pem"
// give "/etc/x/ca.pem", while "/" gives "/ca.pem" without a second separator. back() needs the
// directory to be non-empty, which the first test ensures.
std::string resolve(std::string_view directory, std::string_view name) {
    if (directory.empty() || platform::is_absolute_path(name)) {
        return std::string(name);
    }
    std::string joined(directory);
    if (!common::is_separator(joined.back())) {
        joined += '/';
    }
    return joined.append(name);
}

// Where a keyword's values go: the block, and for a file its line, the
// directory a relative name is joined to and where "~" leads.
struct KeywordLine {
    // A reference, like tilde below: a setter may use both during its call but must copy what it
    // keeps in the block.
    const Words& words;
    std::size_t line;
    std::string_view directory;
    const Tilde& tilde;
};

// Only "~" alone or followed by a separator counts. "~bob/ca.pem" is an ordinary relative name and
// is joined to the configuration's directory.
bool in_home(std::string_view name) {
    return name == "~" || (name.size() >= 2 && name[0] == '~' && common::is_separator(name[1]));
}

// Each returns the line's fault, or an empty text.
using SetKeyword = std::string_view (*)(Block& block, const KeywordLine& at);

std::string_view set_tls(Block& block, const KeywordLine& at) {
    // "required" also sets tls, so code that only asks whether TLS is on need not look at
    // required.
    const bool required = same_letters(at.words[1], "required");
    const bool on = required || same_letters(at.words[1], "on");
    if (!on && !same_letters(at.words[1], "off")) {
        return BAD_TLS;
    }
    block.tls = on;
    block.required = required;
    block.tls_line = at.line;
    return {};
}

// The member pointer picks the field to fill, which gives ca, cert and key one shared body while
// each instance still fits SetKeyword. The file is not opened here; its line is kept so that a
// later fault can point to it.
template <std::optional<NamedFile> Block::*file>
std::string_view set_file(Block& block, const KeywordLine& at) {
    const std::string& name = at.words[1];
    if (!in_home(name)) {
        block.*file = NamedFile{name, resolve(at.directory, name), at.line};
        return {};
    }
    if (!at.tilde.users_file) {
        return TILDE_IN_SYSTEM_FILE;
    }
    if (at.tilde.home.empty()) {
        return TILDE_WITHOUT_HOME;
    }
    // Drops "~" and its separator: "~/ca.pem" leaves "ca.pem". The min is for "~" alone, where
    // substr(2) would throw; an empty rest stands for the home directory itself.
    const std::string_view rest =
        std::string_view(name).substr(std::min<std::size_t>(name.size(), 2));
    block.*file =
        NamedFile{name, rest.empty() ? at.tilde.home : resolve(at.tilde.home, rest), at.line};
    return {};
}

// A name such as ".example.com" or "*.example.com" would match a whole
// domain: a block names exactly one server.
bool is_plain_host_name(std::string_view name) {
    if (name.empty() || name.size() > 253) {
        return false;
    }
    // Length of the current label, the part between dots, which must be 1 to 63 characters. "a..b"
    // and ".a" fail at a dot with a length of 0.
    std::size_t label = 0;
    for (const char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!allowed) {
            return false;
        }
        if (c == '.') {
            if (label == 0) {
                return false;
            }
            label = 0;
        } else if (++label > 63) {
            return false;
        }
    }
    // A trailing dot leaves the length at 0, so "example.com." is refused as well.
    return label != 0;
}

std::string_view set_verify_name(Block& block, const KeywordLine& at) {
    if (!is_plain_host_name(at.words[1])) {
        return BAD_VERIFY_NAME;
    }
    block.verify_name = at.words[1];
    return {};
}

std::string_view set_pin(Block& block, const KeywordLine& at) {
    const auto pin = platform::read_pin_text(at.words[1]);
    if (!pin) {
        return BAD_PIN;
    }
    // Pins add up over the block's lines instead of replacing each other.
    block.pins.push_back(*pin);
    return {};
}

std::string_view set_port(Block& block, const KeywordLine& at) {
    const auto from = parse_port(at.words[1]);
    const auto to = parse_port(at.words[2]);
    if (!from || !to) {
        return BAD_PORT;
    }
    auto& ports = block.ports;
    // Only the source port must be unique, since map_port looks up by it; two source ports may
    // lead to the same target.
    if (std::any_of(ports.begin(), ports.end(), [&](auto p) { return p.from == *from; })) {
        return PORT_TWICE;
    }
    ports.push_back({*from, *to});
    return {};
}

std::string_view set_min_version(Block& block, const KeywordLine& at) {
    if (at.words[1] == "1.2") {
        block.min_version = platform::TlsMinVersion::tls_1_2;
    } else if (at.words[1] == "1.3") {
        block.min_version = platform::TlsMinVersion::tls_1_3;
    } else {
        return BAD_VERSION;
    }
    return {};
}

struct Keyword {
    std::string_view name;
    // take_keyword enforces this count before it calls set, which is why the setters index
    // words[1] and words[2] without a test.
    std::size_t values;  // how many words follow the keyword
    bool repeats;        // may be given more than once in a block
    SetKeyword set;
    std::string_view form = {};  // what a wrong count of values is told; empty: how it is wrong
};

// Names are matched in either case by take_line, but given stores them as spelled here, and
// close_block looks for "tls" exactly. A new row needs a count that covers each word its setter
// reads.
constexpr Keyword KEYWORDS[] = {
    {"tls", 1, false, set_tls},
    {"ca", 1, false, set_file<&Block::ca>},
    {"verify-name", 1, false, set_verify_name},
    {"pin", 1, true, set_pin},
    {"cert", 1, false, set_file<&Block::cert>},
    {"key", 1, false, set_file<&Block::key>},
    {"port", 2, true, set_port, PORT_FORM},
    {"min-version", 1, false, set_min_version},
};

// What the lines read so far have built.
struct Reading {
    std::string_view directory;
    const Tilde& tilde;
    std::vector<Block> blocks;
    std::optional<Block> open;            // the block the next keyword goes to
    // Views of the names in KEYWORDS, not of the line's words, so they stay valid after the line
    // is gone.
    std::vector<std::string_view> given;  // the keywords the open block has had
};

// Closes the open block. Its faults show only once it is complete, and are
// reported at the line that shows them.
std::optional<SyntaxError> close_block(Reading& reading) {
    // Normal at the first "host" line, and at the end of a text without blocks.
    if (!reading.open) {
        return std::nullopt;
    }
    const Block& block = *reading.open;
    const auto& given = reading.given;
    // Looks for the keyword rather than at block.tls, since a block that says "tls off" is
    // complete too.
    if (std::find(given.begin(), given.end(), "tls") == given.end()) {
        return SyntaxError{block.line, std::string(NO_TLS_LINE)};
    }
    if (block.cert && !block.key) {
        return SyntaxError{block.cert->line, std::string(CERT_WITHOUT_KEY)};
    }
    if (block.key && !block.cert) {
        return SyntaxError{block.key->line, std::string(KEY_WITHOUT_CERT)};
    }
    reading.blocks.push_back(std::move(*reading.open));
    // Moving the block out leaves the optional engaged, so it must be reset; given is cleared so
    // that the next block may use the same keywords again.
    reading.open.reset();
    reading.given.clear();
    return std::nullopt;
}

// The fault of a keyword line; empty when there is none.
std::string_view take_keyword(Reading& reading, const Keyword& keyword, const KeywordLine& at) {
    if (!reading.open) {
        return OUTSIDE_BLOCK;
    }
    // words holds at least the keyword, because parse skips lines without words, so this cannot
    // wrap below zero.
    const std::size_t values = at.words.size() - 1;
    // A keyword with its own form text gets it for too few and too many values alike: "port 443"
    // is told PORT_FORM, not MISSING_VALUE.
    if (values != keyword.values && !keyword.form.empty()) {
        return keyword.form;
    }
    if (values < keyword.values) {
        return MISSING_VALUE;
    }
    if (values > keyword.values) {
        return TOO_MANY_VALUES;
    }
    if (std::any_of(at.words.begin() + 1, at.words.end(),
                    [](const auto& w) { return w.empty(); })) {
        return EMPTY_VALUE;
    }
    auto& given = reading.given;
    if (!keyword.repeats && std::find(given.begin(), given.end(), keyword.name) != given.end()) {
        return REPEATED;
    }
    given.push_back(keyword.name);
    return keyword.set(*reading.open, at);
}

std::optional<SyntaxError> take_line(Reading& reading, const Words& words, std::size_t line) {
    if (same_letters(words[0], "host")) {
        // The previous block is closed before this line is judged, so its fault is reported ahead
        // of a missing pattern here.
        if (auto fault = close_block(reading)) {
            return fault;
        }
        if (words.size() < 2) {
            return SyntaxError{line, std::string(NO_PATTERN)};
        }
        reading.open = Block{};
        reading.open->line = line;
        reading.open->patterns.assign(words.begin() + 1, words.end());
        return std::nullopt;
    }
    // "host" is not in the table because it opens a block, whereas the keywords in it need one
    // that is already open.
    for (const Keyword& keyword : KEYWORDS) {
        if (same_letters(words[0], keyword.name)) {
            const std::string_view fault =
                take_keyword(reading, keyword, {words, line, reading.directory, reading.tilde});
            return fault.empty() ? std::nullopt
                                 : std::optional(SyntaxError{line, std::string(fault)});
        }
    }
    return SyntaxError{line, unknown_keyword(words[0])};
}

}  // namespace

Parsed parse(std::string_view text, std::string_view directory, const Tilde& tilde) {
    Reading reading{directory, tilde, {}, {}, {}};
    std::size_t line_number = 0;
    for (const std::string_view line : config_lines(text)) {
        // Counted before blank and comment lines are skipped, so errors carry the line number an
        // editor shows.
        ++line_number;
        const auto words = split_words(line);
        if (!words) {
            return {{}, SyntaxError{line_number, std::string(MALFORMED)}};
        }
        if (words->empty()) {
            continue;
        }
        if (auto fault = take_line(reading, *words, line_number)) {
            return {{}, fault};
        }
    }
    // No further "host" line follows the last block, so it is checked and stored here.
    if (auto fault = close_block(reading)) {
        return {{}, fault};
    }
    return {std::move(reading.blocks), std::nullopt};
}

std::string directory_of(std::string_view config_path) {
    // Both separators count on every platform. A bare file name gives ".", "/etc/tls.conf" gives
    // "/etc", and "/tls.conf" keeps its one character and gives "/".
    const auto separator = config_path.find_last_of("/\\");
    if (separator == std::string_view::npos) {
        return ".";
    }
    return std::string(config_path.substr(0, separator == 0 ? 1 : separator));
}

bool host_matches(std::string_view pattern, std::string_view host) {
    // Greedy with one point to come back to: the last '*' seen takes one more
    // character each time what follows it fails, so the work stays linear in
    // the pattern times the host.
    std::size_t p = 0;
    std::size_t h = 0;
    std::optional<std::size_t> star;
    std::size_t star_host = 0;
    while (h < host.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_host = h;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || lower(pattern[p]) == lower(host[h]))) {
            ++p;
            ++h;
        } else if (star) {
            // With "*.b" and "a.b.b", the star first takes "a", and ".b" matches up to the second
            // dot. The pattern is then used up with host left over, so the star grows to "a." and
            // then "a.b", after which ".b" ends both together.
            p = *star + 1;
            h = ++star_host;
        } else {
            return false;
        }
    }
    // Stars left over may stand for nothing, so "a*" matches "a". Anything else left in the
    // pattern means the host was too short.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

std::string_view unrooted(std::string_view name) {
    // Removes every trailing dot but keeps the last character, so "." stays "." and does not
    // become an empty name.
    while (name.size() > 1 && name.back() == '.') {
        name.remove_suffix(1);
    }
    return name;
}

// Order decides: the first block with a matching pattern wins, even if a later one is more exact.
// The result points into blocks and is valid only as long as they are.
const Block* find_block(std::span<const Block> blocks, std::string_view host) {
    for (const Block& block : blocks) {
        for (const std::string& pattern : block.patterns) {
            if (host_matches(pattern, host)) {
                return &block;
            }
        }
    }
    return nullptr;
}

std::uint16_t map_port(std::span<const PortMapping> ports, std::uint16_t port) {
    // One step only: with 21 to 990 and 990 to 991, port 21 gives 990. A port without a mapping is
    // returned unchanged.
    for (const PortMapping& mapping : ports) {
        if (mapping.from == port) {
            return mapping.to;
        }
    }
    return port;
}

}  // namespace tls_config
