// The TLS configuration's text (tls.conf) parsed into host blocks, and the
// block that decides for a server name. Reads no file: see host_settings.h.
//
// The form: "host PATTERN..." starts a block; each following line is one
// keyword and its values, words separated by blanks ("double quotes" keep a
// blank inside one word); a word that starts with '#' begins a comment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tls_client.h"

namespace tls_config {

// A file a block names: as written, and as it is opened (a relative name
// joined to the configuration file's directory).
struct NamedFile {
    std::string raw;
    std::string resolved;
    std::size_t line = 0;  // where it is named
};

struct PortMapping {
    std::uint16_t from = 0;
    std::uint16_t to = 0;
};

struct Block {
    std::size_t line = 0;  // of its host line
    std::vector<std::string> patterns;
    bool tls = false;             // tls on, or required
    bool required = false;        // tls required: in the system's file, whatever others decide
    std::size_t tls_line = 0;     // of its tls line
    std::optional<NamedFile> ca;  // none: the system's trust store
    std::optional<NamedFile> cert;
    std::optional<NamedFile> key;        // given exactly when cert is
    std::string verify_name;             // empty: the name as typed
    std::vector<platform::KeyPin> pins;  // empty: the chain check alone
    std::vector<PortMapping> ports;
    platform::TlsMinVersion min_version = platform::TlsMinVersion::tls_1_2;
};

// The first fault of a text, with a short English reason: fixed words, and
// for an unknown keyword the word found.
struct SyntaxError {
    std::size_t line = 0;  // counted from 1
    std::string reason;
};

struct Parsed {
    std::vector<Block> blocks;         // in the order of the text
    std::optional<SyntaxError> error;  // when set, blocks is empty
};

// Where a file name that is "~", or starts with "~/", leads: the home of the
// user whose file it is. The system's file is no user's: such a name there
// is a fault.
struct Tilde {
    bool users_file = false;
    std::string home;  // empty: the user has none (a fault, too)
};

// Checks the whole text and returns its blocks, or its first fault.
// directory is the configuration file's directory; relative file names are
// joined to it with '/', and names in "~" to tilde's home.
Parsed parse(std::string_view text, std::string_view directory, const Tilde& tilde = {});

// The directory a configuration file's relative names are joined to: its
// path up to the last separator ('/' or '\'), "." when it has none.
std::string directory_of(std::string_view config_path);

// A pattern's '*' stands for any run of characters, '?' for one; letters
// match either case. The host is the server name exactly as typed.
bool host_matches(std::string_view pattern, std::string_view host);

// A name without the root's dots it may end in: files.example.com. is
// files.example.com to the look-up, and to a certificate.
std::string_view unrooted(std::string_view name);

// The first block with a pattern that matches host; null when none does.
const Block* find_block(std::span<const Block> blocks, std::string_view host);

// Where a connection to port goes: the first mapping from it, or the port itself.
std::uint16_t map_port(std::span<const PortMapping> ports, std::uint16_t port);

}  // namespace tls_config
