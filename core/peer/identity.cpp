/*
 * Works out who is sending: the program's directory, the configuration file to read and the user
 * name in it. load_sender_identity() runs these in order, since v.cfg is sought in that directory
 * when VCFGPATH is not set, and the name comes from that file. A line that holds a keyword goes to
 * the keyword's handler, which may replace the default name; filter_text() does the trimming.
 */
#include "core/peer/identity.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/common/path_text.h"
#include "platform/environment.h"
#include "platform/source_file.h"

namespace peer {
namespace {

bool is_blank(char c) {
    return c == ' ';
}
bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

template <typename Drop>
void remove_where(std::string& text, Drop drop) {
    text.erase(std::remove_if(text.begin(), text.end(), drop), text.end());
}

std::string to_upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

}  // namespace

// The steps run in code order: characters are removed before the ends are trimmed, so "1 a" with
// FILTER_LETTERS and FILTER_TRIM_LEADING becomes " a" and then "a". Letters and digits together
// leave only blanks, and upper with lower ends in lower case.
void filter_text(std::string& destination, std::string source, unsigned flags) {
    destination = std::move(source);
    std::string& text = destination;
    if (flags & FILTER_NO_BLANKS) {
        remove_where(text, is_blank);
    }
    if (flags & FILTER_LETTERS) {
        remove_where(text, [](char c) { return !is_letter(c) && !is_blank(c); });
    }
    if (flags & FILTER_DIGITS) {
        remove_where(text, [](char c) { return !is_digit(c) && !is_blank(c); });
    }
    if (flags & FILTER_TRIM_LEADING) {
        text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
    }
    if (flags & FILTER_TRIM_TRAILING) {
        const auto last = text.find_last_not_of(' ');
        text.erase(last == std::string::npos ? 0 : last + 1);
    }
    if (flags & FILTER_SQUEEZE) {
        text.erase(std::unique(text.begin(), text.end(),
                               [](char a, char b) { return is_blank(a) && is_blank(b); }),
                   text.end());
    }
    if (flags & FILTER_UPPER) {
        text = to_upper(std::move(text));
    }
    if (flags & FILTER_LOWER) {
        for (char& c : text) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
    }
}

void trim_text(std::string& text) {
    // Passing text as both arguments works because source is taken by value, so it is copied
    // before destination is overwritten.
    filter_text(text, text, FILTER_TRIM_LEADING | FILTER_TRIM_TRAILING);
}

std::string program_directory(std::string_view start_path) {
    const bool has_drive =
        start_path.size() >= 2 && is_letter(start_path[0]) && start_path[1] == ':';
    const std::size_t last_separator = start_path.find_last_of("\\/");
    // "C:\bin\vsend" gives "C:\bin\"; "C:vsend" has no separator and keeps only the drive, "C:".
    std::string directory(start_path.substr(0, has_drive ? 2 : 0));
    if (last_separator != std::string_view::npos && last_separator >= directory.size()) {
        directory = std::string(start_path.substr(0, last_separator + 1));
    }
    common::append_path_separator(directory);
    return directory;
}

std::string locate_config_file(const std::string& program_directory) {
    if (const auto variable = platform::environment_value("VCFGPATH")) {
        // The cut comes before the separator and file name are added, so the result can be longer
        // than MAX_PATH_LENGTH.
        std::string directory = variable->substr(0, common::MAX_PATH_LENGTH);
        common::append_path_separator(directory);
        return directory + "v.cfg";
    }
    return program_directory + "v.cfg";
}

void set_user_name(std::string_view line_from_key, std::string& user_name) {
    const auto equals = line_from_key.find('=');
    if (equals == std::string_view::npos) {
        return;
    }
    // The length limit applies before trimming, so blanks right after the equals sign use up part
    // of it. Nothing after the sign gives an empty name.
    filter_text(user_name, std::string(line_from_key.substr(equals + 1, USER_NAME_LENGTH)),
                FILTER_TRIM_TRAILING);
}

std::string load_user_name(const std::string& config_path) {
    // Only a regular file is read: a FIFO or a device is no file.
    const platform::File file = platform::open_regular_for_reading(config_path);
    return read_user_name(file.get());
}

std::string read_user_name(std::FILE* config) {
    // Stands when config is null or no handler changes it; the final trim takes off its outer
    // blanks.
    std::string user_name = " V_AIX_user_name  ";
    std::array<char, CONFIG_LINE_LENGTH + 1> buffer;
    std::size_t read_so_far = 0;
    while (config != nullptr && read_so_far < CONFIG_READ_LIMIT) {
        // fgets does not say how many bytes it took, and a line may hold zero
        // bytes: its terminator is the last zero in a buffer filled with others.
        buffer.fill('\n');
        if (std::fgets(buffer.data(), static_cast<int>(buffer.size()), config) == nullptr) {
            break;
        }
        // For "ab" and a newline the terminator sits at index 3, which is the count of bytes read.
        read_so_far += static_cast<std::size_t>(
            std::find(buffer.rbegin(), buffer.rend(), '\0').base() - buffer.begin() - 1);
        std::string line(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
        if (line[0] == ';') {
            continue;
        }
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        // Upper-casing keeps every position, so an index found here also fits line, whose own
        // letter case the handler receives.
        const std::string upper = to_upper(line);
        for (const ConfigKeyword& keyword : config_keywords) {
            if (const auto at = upper.find(keyword.key); at != std::string::npos) {
                keyword.handler(std::string_view(line).substr(at), user_name);
                break;
            }
        }
    }
    // The carriage return goes before the trim; the other way round, blanks in front of it would
    // stay in the name.
    if (!user_name.empty() && user_name.back() == '\r') {
        user_name.pop_back();
    }
    trim_text(user_name);
    return user_name;
}

SenderIdentity load_sender_identity(std::string_view start_path) {
    SenderIdentity identity;
    identity.program_directory = program_directory(start_path);
    identity.config_path = locate_config_file(identity.program_directory);
    identity.user_name = load_user_name(identity.config_path);
    return identity;
}

}  // namespace peer
