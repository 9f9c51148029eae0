// The users file: "name:hash:directory" lines, parsed, written back and
// searched. Reads no file: see server_files.h.
//
// A name is 1 to 63 bytes of ASCII letters, digits, '.', '_', '-' and '@',
// not starting with '-' or '.', compared exactly (case-sensitive: Ann and
// ann are two users); "anonymous" is the clients' name for no credentials
// and is no user's. The hash is a crypt(3) text; "!", "*", an empty hash or
// one that starts with "!" locks the entry. The directory, when not empty,
// is an absolute path and is the user's root instead of the pattern's.
// Empty lines are skipped (and not written back); there are no comments.
//
// Error convention: parse_users never fails; it returns the entries it could
// read with a fault for each line it could not (that line's entry is left out).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vxt_server {

struct UserEntry {
    std::string name;
    std::string hash;
    std::string directory;  // empty: the root pattern's
    bool operator==(const UserEntry&) const = default;
};

struct UsersFault {
    int line = 0;
    std::string reason;
    bool operator==(const UsersFault&) const = default;
};

struct Users {
    std::vector<UserEntry> entries;  // in the order of the file
    std::vector<UsersFault> faults;
};

// Whether name may be a user's (see above).
bool valid_user_name(std::string_view name);

// Whether a directory may stand in an entry: empty, or an absolute path
// without a newline.
bool valid_user_directory(std::string_view directory);

Users parse_users(std::string_view text);

// The file's text for entries, one line each, each ended by a newline.
std::string format_users(std::span<const UserEntry> entries);

// The entry of name, compared exactly; null when there is none.
const UserEntry* find_user(const Users& users, std::string_view name);

// Whether the entry is locked: no password opens it.
bool is_locked(const UserEntry& entry);

// entries with name's entry set to hash (and to directory, when given), or
// a new entry at the end.
std::vector<UserEntry> with_user(std::span<const UserEntry> entries, std::string_view name,
                                 std::string_view hash, const std::string* directory);

}  // namespace vxt_server
