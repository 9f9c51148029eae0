// The vxtcopy command line: direction, local name and the vxt:// URL.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/vxt/session.h"

namespace vxtcopy {

inline constexpr std::size_t MAX_URL = 255;

struct VxtUrl {
    std::string host;
    int port = vxt::VXT_PORT;
    std::string user;
    std::string password;
    std::string remote_path;
    std::string default_local_name;  // for a download into an empty local name
};

enum class Direction { download, upload };
enum class CommandLineError {
    none,
    no_vxt_url,
    url_too_long,
    local_path_too_long,
    backslash_in_url
};

// What the two words of the command line ask for.
struct CommandLine {
    CommandLineError error = CommandLineError::none;
    Direction direction = Direction::download;
    VxtUrl url;
    std::string local_name;  // with backslashes for slashes, or the URL's default name
};

// Picks the URL among the two words, checks it, parses it and fills in the
// defaults (user "anonymous", the local name of a download). A URL over
// MAX_URL bytes or a local path over MAX_PATH_LENGTH is refused, never cut:
// a cut would name another file.
CommandLine parse_command_line(std::string_view first, std::string_view second);

// True when the text begins with "vxt://" in any case.
bool has_vxt_scheme(std::string_view text);

// Splits a URL that has the vxt:// scheme into its parts; the user stays
// empty when the URL names none.
VxtUrl parse_vxt_url(std::string_view url);

// Where parse_vxt_url finds the password in a URL (it may be empty), or
// none when the URL has no "user:" part.
struct TextRange {
    std::size_t offset = 0;
    std::size_t length = 0;
};
std::optional<TextRange> password_range(std::string_view url);

// The command line's words as the trace shows them: in each word that has
// the vxt:// scheme, the password (however long) becomes "***".
std::vector<std::string> words_for_trace(int argc, char** argv);

// Overwrites, in the argument itself, the characters of the password that
// parse_vxt_url finds in it (over the whole argument, however long), so that
// the process list no longer shows them.
void hide_password(char* url_argument);

// hide_password on every word after the program name that has the vxt://
// scheme, whichever role the word plays.
void hide_passwords(int argc, char** argv);

}  // namespace vxtcopy
