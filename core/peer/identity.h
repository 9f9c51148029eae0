// The sender's user name from v.cfg, and the text filter that cleans it.
#pragma once

#include <cstdio>

#include <string>
#include <string_view>

namespace peer {

// Filter flags, applied in this order.
inline constexpr unsigned FILTER_NO_BLANKS = 1;
inline constexpr unsigned FILTER_LETTERS = 2;
inline constexpr unsigned FILTER_DIGITS = 4;
inline constexpr unsigned FILTER_TRIM_LEADING = 8;
inline constexpr unsigned FILTER_TRIM_TRAILING = 16;
inline constexpr unsigned FILTER_SQUEEZE = 32;
inline constexpr unsigned FILTER_UPPER = 64;
inline constexpr unsigned FILTER_LOWER = 128;

inline constexpr std::size_t USER_NAME_LENGTH = 20;
// v.cfg is read no further than this: a name is found in its first lines.
inline constexpr std::size_t CONFIG_READ_LIMIT = 1 << 20;
inline constexpr std::size_t CONFIG_LINE_LENGTH = 2046;

// Copies source to destination and applies the selected steps in flag order.
void filter_text(std::string& destination, std::string source, unsigned flags);
void trim_text(std::string& text);

// The program directory of the path the program was started under (with
// its separator; empty when the path has no drive and no directory).
std::string program_directory(std::string_view start_path);

// The config path: $VCFGPATH/v.cfg, or v.cfg in the program directory.
std::string locate_config_file(const std::string& program_directory);

// The user name from the file at config_path (default " V_AIX_user_name  "),
// trimmed.
std::string load_user_name(const std::string& config_path);
// The same from the lines of an open v.cfg (nullptr: no file): reads at
// most CONFIG_READ_LIMIT bytes of it.
std::string read_user_name(std::FILE* config);

// The USER_NAME handler: the text after the first '=', at most 20
// characters, becomes the user name.
void set_user_name(std::string_view line_from_key, std::string& user_name);

struct ConfigKeyword {
    const char* key;  // upper case
    void (*handler)(std::string_view line_from_key, std::string& user_name);
};
inline constexpr ConfigKeyword config_keywords[] = {{"USER_NAME", set_user_name}};

// Who sends a V request, as the start-up sequence finds it.
struct SenderIdentity {
    std::string program_directory;
    std::string config_path;
    std::string user_name;
};

// The start-up sequence of vsend and vmsg: program directory, config file, user name.
SenderIdentity load_sender_identity(std::string_view start_path);

}  // namespace peer
