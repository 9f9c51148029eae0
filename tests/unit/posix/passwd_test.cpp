// vxt-server passwd: its command line, and the users file rewritten whole
// under its lock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/password_hash.h"
#include "platform/private_file.h"
#include "servers/vxt-server/passwd_command.h"
#include "servers/vxt-server/server_files.h"
#include "tests/support/temp_dir.h"

namespace vxt_server {
namespace {

using testing_support::TempDir;

// The second argument of read_passwd_args is the configuration path used when --config is not
// given. Options may come before or after the name, and a second name is an error.
TEST(PasswdArgs, Table) {
    struct Case {
        std::vector<std::string_view> args;
        std::string name;
        // Empty means that --directory was not given, which is different from a directory given as
        // an empty text.
        std::optional<std::string> directory;
        bool from_stdin;
        std::string config;
        std::string error;
    };
    const Case cases[] = {
        {{"ann"}, "ann", {}, false, "/etc/vxt/server.conf", ""},
        {{"ann", "--stdin", "--config", "/s.conf"}, "ann", {}, true, "/s.conf", ""},
        {{"--directory", "/srv/a", "ann"}, "ann", "/srv/a", false, "/etc/vxt/server.conf", ""},
        {{}, "", {}, false, "/etc/vxt/server.conf", "no user name"},
        {{"ann", "bob"}, "ann", {}, false, "/etc/vxt/server.conf", "unexpected bob"},
        {{"ann", "--force"}, "ann", {}, false, "/etc/vxt/server.conf", "unexpected --force"},
        {{"ann", "--config"}, "ann", {}, false, "/etc/vxt/server.conf", "--config needs a value"},
        {{"ann", "--directory", "srv"},
         "ann",
         "srv",
         false,
         "/etc/vxt/server.conf",
         "the directory must be an absolute path"},
        {{"anonymous"},
         "anonymous",
         {},
         false,
         "/etc/vxt/server.conf",
         "not a user name: anonymous (1 to 63 letters, digits, '.', '_', '-' or '@', not "
         "anonymous)"},
        {{"a:b"},
         "a:b",
         {},
         false,
         "/etc/vxt/server.conf",
         "not a user name: a:b (1 to 63 letters, digits, '.', '_', '-' or '@', not anonymous)"},
    };
    for (const Case& c : cases) {
        const PasswdRequest request = read_passwd_args(c.args, "/etc/vxt/server.conf");
        EXPECT_EQ(request.error, c.error) << c.name;
        // The fields are compared when the line was accepted, or when the error is about the value
        // of a name or directory that was read. For the other errors only the message is pinned,
        // not what had been read up to then.
        if (c.error.empty() || c.error.starts_with("not a user") ||
            c.error.starts_with("the directory")) {
            EXPECT_EQ(request.name, c.name);
            EXPECT_EQ(request.directory, c.directory);
            EXPECT_EQ(request.from_stdin, c.from_stdin);
            EXPECT_EQ(request.config_path, c.config);
        }
    }
}

// Builds a request without going through the command line. Leaving the directory out asks for no
// change to the one an existing entry has.
PasswdRequest request_for(std::string name, std::optional<std::string> directory = {}) {
    PasswdRequest request;
    request.name = std::move(name);
    request.directory = std::move(directory);
    return request;
}

// Sorted, because a directory iterator gives its entries in no specified order.
std::vector<std::string> names_in(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// With a umask of 022 a file made in the ordinary way would be readable by everyone, so the mode
// 0600 checked here must come from set_password itself. The umask belongs to the whole process and
// stays set after the test.
TEST(Passwd, ANewFileIsCreatedPrivateWithTheEntry) {
    const TempDir dir;
    ::umask(022);
    ASSERT_EQ(set_password(dir / "users", request_for("ann"), "first one"), "");
    struct stat st;
    ASSERT_EQ(::stat((dir / "users").c_str(), &st), 0);
    // The mask 07777 drops the file type and keeps the set-id and sticky bits along with the
    // permissions.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const LoadedUsers loaded = load_users(dir / "users");
    ASSERT_TRUE(loaded.errors.empty());
    ASSERT_EQ(loaded.users.entries.size(), 1u);
    EXPECT_EQ(loaded.users.entries[0].name, "ann");
    EXPECT_EQ(loaded.users.entries[0].directory, "");
    EXPECT_TRUE(platform::password_matches("first one", loaded.users.entries[0].hash));
    // The lock stays beside it; no temporary file is left.
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"users", "users.lock"}));
}

TEST(Passwd, AChangeKeepsTheOtherEntriesTheirOrderAndTheDirectory) {
    const TempDir dir;
    // The mode is set to 0600 after the write because set_password refuses a file that group or
    // others can read. The hashes "old" and "keep" are no real ones; they load all the same and
    // are easy to recognise.
    dir.write("users", "ann:old:/srv/ann\nbob:keep:\n");
    ::chmod((dir / "users").c_str(), 0600);
    ASSERT_EQ(set_password(dir / "users", request_for("ann"), "second"), "");
    // A name not yet in the file goes to its end, so cy becomes the third entry.
    ASSERT_EQ(set_password(dir / "users", request_for("cy", "/srv/cy"), "third"), "");
    const Users users = load_users(dir / "users").users;
    ASSERT_EQ(users.entries.size(), 3u);
    EXPECT_EQ(users.entries[0].name, "ann");
    EXPECT_EQ(users.entries[0].directory, "/srv/ann");
    EXPECT_TRUE(platform::password_matches("second", users.entries[0].hash));
    // The whole entry is compared, so a change to ann must not touch bob's hash or his empty
    // directory.
    EXPECT_EQ(users.entries[1], (UserEntry{"bob", "keep", ""}));
    EXPECT_EQ(users.entries[2].name, "cy");
    EXPECT_EQ(users.entries[2].directory, "/srv/cy");
}

// A line that cannot be parsed, or a mode that is too open, refuses the whole change. Otherwise a
// rewrite would drop the broken line, or store a new hash in a file others can read.
TEST(Passwd, AFileItCannotTrustOrReadWhollyIsLeftAsItIs) {
    struct Case {
        std::string text;
        mode_t mode;
        std::string error;
    };
    const Case cases[] = {
        {"ann:x:\nbroken\n", 0600, ":2: not name:hash:directory (the file is left as it is)"},
        {"ann:x:\n", 0644, ": readable by group or others (the file is left as it is)"},
    };
    for (const Case& c : cases) {
        const TempDir dir;
        dir.write("users", c.text);
        ::chmod((dir / "users").c_str(), c.mode);
        EXPECT_EQ(set_password(dir / "users", request_for("bob"), "pw"), (dir / "users") + c.error);
        EXPECT_EQ(dir.read("users"), c.text);
    }
}

TEST(Passwd, AnEmptyPasswordIsRefused) {
    const TempDir dir;
    EXPECT_EQ(set_password(dir / "users", request_for("ann"), ""),
              "an empty password is no password");
    // The refusal comes before anything is written: no users file appears.
    EXPECT_FALSE(std::filesystem::exists(dir / "users"));
}

TEST(Passwd, TheRewriteWaitsForTheLock) {
    const TempDir dir;
    dir.write("users", "ann:old:\n");
    ::chmod((dir / "users").c_str(), 0600);
    // Held in an optional so that the lock can be released at a chosen moment by reset(), not only
    // at the end of the test.
    std::optional<platform::FileLock> held = platform::lock_beside(dir / "users");
    ASSERT_EQ(held->error, "");
    // The starting text differs from the empty result of a success. The thread writes it and this
    // one reads it only after the join, so the two never touch it at once.
    std::string error = "not run";
    std::thread other([&] { error = set_password(dir / "users", request_for("ann"), "new"); });
    // Gives the other thread time to reach the lock. If it is slow to start, the check below still
    // passes, so the wait cannot fail a correct rewrite.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(dir.read("users"), "ann:old:\n");
    // The release has to come before the join: the other thread waits for this lock, and joining
    // first would wait forever.
    held.reset();
    other.join();
    EXPECT_EQ(error, "");
    EXPECT_TRUE(platform::password_matches("new", load_users(dir / "users").users.entries[0].hash));
}

// Standard input read from a pipe that holds text, for as long as it lives.
class InputFrom {
  public:
    explicit InputFrom(const std::string& text) : saved_(::dup(STDIN_FILENO)) {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        // All the text is written before anyone reads, so it must fit in the pipe's buffer. With
        // the write end closed afterwards, a reader meets end of file after the text, or at once
        // when the text is empty.
        EXPECT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(ends[1]);
        ::dup2(ends[0], STDIN_FILENO);
        ::close(ends[0]);
    }
    // Putting the saved descriptor back over standard input also closes the pipe's read end, which
    // had no other descriptor left in the object.
    ~InputFrom() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }
    // A copy would hold the same saved descriptor, and the second destructor would restore from
    // one already closed.
    InputFrom(const InputFrom&) = delete;
    InputFrom& operator=(const InputFrom&) = delete;

  private:
    int saved_;
};

TEST(Passwd, TheWholeCommandWithThePasswordOnStandardInput) {
    const TempDir dir;
    dir.write("server.conf", "users " + (dir / "users") + "\n");
    ::chmod((dir / "server.conf").c_str(), 0644);
    // The arguments are string views, so these two paths need names that live as long as the table
    // does.
    const std::string conf = dir / "server.conf";
    const std::string missing = dir / "missing.conf";
    struct Case {
        std::vector<std::string_view> args;
        std::string input;
        // 0 for a password set, 1 for a command that was understood but could not be carried out,
        // 2 for a wrong command line.
        int status;
    };
    const Case cases[] = {
        {{"ann", "--stdin", "--config", conf}, "pass word\r\n", 0},
        {{"bob", "--stdin", "--config", conf}, "", 1},    // no password at all
        {{"bob", "--stdin", "--config", conf}, "\n", 1},  // an empty one
        {{"bob", "--stdin", "--config", missing}, "pw\n", 1},
        {{"bob", "--stdin", "--bogus"}, "pw\n", 2},
    };
    for (const Case& c : cases) {
        const InputFrom input(c.input);
        // The default configuration does not exist. The rows that get as far as reading one name
        // their own, and the --bogus row is refused for its arguments.
        EXPECT_EQ(run_passwd(c.args, "/nonexistent/server.conf"), c.status) << c.input;
    }
    const Users users = load_users(dir / "users").users;
    // One entry: none of the failed runs for bob left anything in the file.
    ASSERT_EQ(users.entries.size(), 1u);
    EXPECT_EQ(users.entries[0].name, "ann");
    // The line end \r\n is taken off the input, while the space inside the password is kept.
    EXPECT_TRUE(platform::password_matches("pass word", users.entries[0].hash));
}

TEST(Passwd, TheOwnersGroupIsKept) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the file another group";
    }
    const TempDir dir;
    dir.write("users", "ann:old:\n");
    // chown takes a bare number, so group 4242 need not exist on the system.
    ASSERT_EQ(::chown((dir / "users").c_str(), 0, 4242), 0);
    ::chmod((dir / "users").c_str(), 0600);
    ASSERT_EQ(set_password(dir / "users", request_for("ann"), "new"), "");
    struct stat st;
    ASSERT_EQ(::stat((dir / "users").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    // A file newly made by root would normally get root's own group, so 4242 shows that the
    // rewrite carried the old group over.
    EXPECT_EQ(st.st_gid, 4242u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace vxt_server
