/*
 * Turns the text of the users file into entries and faults, and entries back into text.
 * parse_users splits each line, runs the field checks in order and records the first that fails;
 * the same name and directory checks are open to other callers. find_user serves both later
 * lookups and the parser's own search for repeated names. Edits go through with_user, which
 * returns a new list for format_users to write out.
 */
#include "servers/vxt-server/users_file.h"

#include <algorithm>

#include "core/tls_config/config_words.h"
#include "core/vxt/vxt_req.h"

namespace vxt_server {
namespace {

// The request's user field holds the name and its terminating NUL.
constexpr std::size_t NAME_LIMIT = vxt::USER_WIDTH - 1;

constexpr std::string_view ANONYMOUS = "anonymous";

constexpr std::string_view NOT_THREE_FIELDS = "not name:hash:directory";
constexpr std::string_view BAD_NAME =
    "the name must be 1 to 63 letters, digits, '.', '_', '-' or '@', not starting with '-' or '.'";
constexpr std::string_view RESERVED_NAME = "anonymous is the name of no user";
constexpr std::string_view BAD_HASH = "the hash holds a character no hash has";
constexpr std::string_view BAD_DIRECTORY = "the directory must be empty or an absolute path";
constexpr std::string_view REPEATED_NAME = "the name is given twice";

bool name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-' || c == '@';
}

// A crypt text's characters: its method, its parameters, salt and hash.
bool hash_character(char c) {
    return (c >= 0x21 && c <= 0x7E) && c != ':';
}

}  // namespace

bool valid_user_name(std::string_view name) {
    return !name.empty() && name.size() <= NAME_LIMIT && name.front() != '-' &&
           name.front() != '.' && std::all_of(name.begin(), name.end(), name_character) &&
           name != ANONYMOUS;
}

bool valid_user_directory(std::string_view directory) {
    return directory.empty() || (directory.front() == '/' &&
                                 std::none_of(directory.begin(), directory.end(), [](char c) {
                                     // Where char is signed, a byte from 0x80 up is negative and
                                     // would compare below 0x20; the cast keeps UTF-8 paths valid.
                                     return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
                                 }));
}

Users parse_users(std::string_view text) {
    Users users;
    int line_number = 0;
    for (const std::string_view line : tls_config::config_lines(text)) {
        // Counted before empty lines are skipped, so that a fault's number is the line's place in
        // the file.
        ++line_number;
        if (line.empty()) {
            continue;
        }
        auto fault = [&](std::string_view reason) {
            users.faults.push_back({line_number, std::string(reason)});
        };
        // Split at the first two colons: a directory may hold one.
        const auto first = line.find(':');
        // Without a first colon, npos is passed on, and the one test below covers both cases. For
        // "ann:h:/srv/a:b", first is 3 and second is 5, which leaves "/srv/a:b" as the directory.
        const auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) {
            fault(NOT_THREE_FIELDS);
            continue;
        }
        UserEntry entry{std::string(line.substr(0, first)),
                        std::string(line.substr(first + 1, second - first - 1)),
                        std::string(line.substr(second + 1))};
        // Tested ahead of valid_user_name, which refuses this name too, so that the fault gives
        // the particular reason.
        if (entry.name == ANONYMOUS) {
            fault(RESERVED_NAME);
        } else if (!valid_user_name(entry.name)) {
            fault(BAD_NAME);
        } else if (!std::all_of(entry.hash.begin(), entry.hash.end(), hash_character)) {
            fault(BAD_HASH);
        } else if (!valid_user_directory(entry.directory)) {
            fault(BAD_DIRECTORY);
        } else if (find_user(users, entry.name) != nullptr) {
            // The first entry stands. Only accepted entries are searched, so a name whose earlier
            // line had a fault is not a repeat.
            fault(REPEATED_NAME);
        } else {
            users.entries.push_back(std::move(entry));
        }
    }
    return users;
}

// Fields are written as they stand, so entries must already satisfy parse_users: a hash "a:b"
// would read back as the hash "a" with "b" beginning the directory.
std::string format_users(std::span<const UserEntry> entries) {
    std::string text;
    for (const UserEntry& entry : entries) {
        text.append(entry.name).append(":").append(entry.hash).append(":");
        text.append(entry.directory).append("\n");
    }
    return text;
}

// The pointer looks into users.entries and holds only while that vector is alive and unchanged.
const UserEntry* find_user(const Users& users, std::string_view name) {
    const auto found = std::find_if(users.entries.begin(), users.entries.end(),
                                    [name](const UserEntry& entry) { return entry.name == name; });
    return found == users.entries.end() ? nullptr : &*found;
}

bool is_locked(const UserEntry& entry) {
    return entry.hash.empty() || entry.hash == "*" || entry.hash.starts_with('!');
}

std::vector<UserEntry> with_user(std::span<const UserEntry> entries, std::string_view name,
                                 std::string_view hash, const std::string* directory) {
    std::vector<UserEntry> result(entries.begin(), entries.end());
    auto found = std::find_if(result.begin(), result.end(),
                              [name](const UserEntry& entry) { return entry.name == name; });
    if (found == result.end()) {
        result.push_back({std::string(name), {}, {}});
        // push_back may have moved the elements, so the iterator is taken afresh.
        found = result.end() - 1;
    }
    found->hash = hash;
    // Null keeps the directory an entry has; a pointer to an empty string clears it.
    if (directory != nullptr) {
        found->directory = *directory;
    }
    return result;
}

}  // namespace vxt_server
