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

// Sets the program directory from the path the program was started under.
void program_directory(std::string_view start_path);

// Sets config_path: $VCFGPATH/v.cfg, or v.cfg in the program directory.
void locate_config_file();

// Sets the user name from config_path (default " V_AIX_user_name  "), trimmed.
void load_user_name();
// The same from the lines of an open v.cfg (nullptr: no file): reads at
// most CONFIG_READ_LIMIT bytes of it.
void read_user_name(std::FILE* config);

// The USER_NAME handler: the text after the first '=', at most 20 characters.
void set_user_name(std::string_view line_from_key);

struct ConfigKeyword {
    const char* key;  // upper case
    void (*handler)(std::string_view line_from_key);
};
inline constexpr ConfigKeyword config_keywords[] = {{"USER_NAME", set_user_name}};

// The start-up sequence of vsend and vmsg: program directory, config file, user name.
void load_sender_identity(std::string_view start_path);

const std::string& user_name();
const std::string& config_path();

}  // namespace peer
