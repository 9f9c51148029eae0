// The users file: its entries and faults, its text written back, the
// search by exact name and the locked entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "servers/vxt-server/users_file.h"

namespace vxt_server {
namespace {

// The blank line gives neither an entry nor a fault, and the "!" before Bob's hash stays in the
// hash. Only the first two colons split a line, so "c_d-1:*:/srv/a:b" keeps "/srv/a:b" whole as
// its directory.
TEST(UsersFile, EntriesAreReadInOrder) {
    const Users users = parse_users(
        "ann:$y$j9T$salt$hash:\n"
        "\n"
        "Bob.Smith@site:!$y$j9T$salt$hash:/srv/bob\n"
        "c_d-1:*:/srv/a:b\n");  // the directory may hold a colon
    EXPECT_TRUE(users.faults.empty());
    const std::vector<UserEntry> expected = {
        {"ann", "$y$j9T$salt$hash", ""},
        {"Bob.Smith@site", "!$y$j9T$salt$hash", "/srv/bob"},
        {"c_d-1", "*", "/srv/a:b"},
    };
    EXPECT_EQ(users.entries, expected);
}

TEST(UsersFile, ALineAtFaultIsLeftOutWithItsLine) {
    struct Case {
        std::string line;
        std::string reason;
    };
    const std::string name_rule =
        "the name must be 1 to 63 letters, digits, '.', '_', '-' or '@', not starting with '-' or "
        "'.'";
    const Case cases[] = {
        {"ann", "not name:hash:directory"},
        {"ann:hash", "not name:hash:directory"},
        {":hash:", name_rule},
        {"-ann:hash:", name_rule},
        {".ann:hash:", name_rule},
        {"ann smith:hash:", name_rule},
        {"ann/x:hash:", name_rule},
        {std::string(64, 'a') + ":hash:", name_rule},
        {"anonymous:hash:", "anonymous is the name of no user"},
        {"ann:ha sh:", "the hash holds a character no hash has"},
        {"ann:hash:relative/dir", "the directory must be empty or an absolute path"},
        {"ann:hash:/srv/a\x01nn", "the directory must be empty or an absolute path"},
        {"zed:hash:", "the name is given twice"},
    };
    for (const Case& c : cases) {
        const Users users = parse_users("zed:x:\n" + c.line + "\n");
        ASSERT_EQ(users.faults.size(), 1u) << c.line;
        EXPECT_EQ(users.faults[0], (UsersFault{2, c.reason})) << c.line;
        EXPECT_EQ(users.entries, (std::vector<UserEntry>{{"zed", "x", ""}})) << c.line;
    }
    // The table refuses 64 letters, so 63 here fixes the longest name from both sides.
    EXPECT_TRUE(valid_user_name(std::string(63, 'a')));
}

// An empty directory still gets its closing colon, for "ann:$y$a" with a single colon would read
// as a fault.
TEST(UsersFile, WrittenBackItReadsTheSame) {
    const std::vector<UserEntry> entries = {{"ann", "$y$a", ""}, {"bob", "!", "/srv/b:c"}};
    const std::string text = format_users(entries);
    EXPECT_EQ(text, "ann:$y$a:\nbob:!:/srv/b:c\n");
    EXPECT_EQ(parse_users(text).entries, entries);
}

TEST(UsersFile, NamesAreFoundExactly) {
    const Users users = parse_users("Ann:x:\nann:y:\n");
    // The next check reads through the pointer, so a null one has to end the test here.
    ASSERT_NE(find_user(users, "Ann"), nullptr);
    EXPECT_EQ(find_user(users, "Ann")->hash, "x");
    EXPECT_EQ(find_user(users, "ann")->hash, "y");
    EXPECT_EQ(find_user(users, "ANN"), nullptr);
    EXPECT_EQ(find_user(users, "An"), nullptr);
    EXPECT_EQ(find_user(users, ""), nullptr);
}

TEST(UsersFile, LockedEntries) {
    struct Case {
        std::string hash;
        bool locked;
    };
    // An empty hash, a lone "*" and a leading "!" lock an entry; in "*x" the star is not the whole
    // hash, so it does not.
    const Case cases[] = {
        {"", true},   {"!", true},           {"*", true},   {"!$y$j9T$s$h", true},
        {"!!", true}, {"$y$j9T$s$h", false}, {"*x", false},  // a hash crypt rejects: it opens
                                                             // nothing either
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_locked({"ann", c.hash, ""}), c.locked) << c.hash;
    }
}

// A null directory leaves the one the entry has, so ann keeps "/srv/ann"; a pointer replaces it.
// "Ann" differs from "ann" in case and is added at the end, with an empty directory. Each call
// starts from the same const list, so no change builds on another.
TEST(UsersFile, AnEntryChangedOrAdded) {
    const std::vector<UserEntry> entries = {{"ann", "a", "/srv/ann"}, {"bob", "b", ""}};
    EXPECT_EQ(with_user(entries, "ann", "new", nullptr),
              (std::vector<UserEntry>{{"ann", "new", "/srv/ann"}, {"bob", "b", ""}}));
    const std::string directory = "/srv/other";
    EXPECT_EQ(with_user(entries, "bob", "new", &directory),
              (std::vector<UserEntry>{{"ann", "a", "/srv/ann"}, {"bob", "new", "/srv/other"}}));
    EXPECT_EQ(
        with_user(entries, "Ann", "new", nullptr),
        (std::vector<UserEntry>{{"ann", "a", "/srv/ann"}, {"bob", "b", ""}, {"Ann", "new", ""}}));
}

}  // namespace
}  // namespace vxt_server
