// The server's files judged as the TLS configuration's are, and what
// --check prints for them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "servers/vxt-server/check_command.h"
#include "servers/vxt-server/server_files.h"
#include "tests/support/temp_dir.h"

namespace vxt_server {
namespace {

using testing_support::TempDir;

// A server.conf in the test's directory that names its users file and, when
// tls, a certificate and key there.
void write_site(const TempDir& dir, bool tls, const std::string& extra = {}) {
    std::string conf = "listen 127.45.9.1:1235\nusers " + (dir / "users") + "\n";
    if (tls) {
        conf += "tls-cert " + (dir / "cert.pem") + "\ntls-key " + (dir / "key.pem") + "\n";
        // Plain text is enough here: load_server_files hands both files back as they are, and only
        // check_server_files finds out that they hold no certificate.
        dir.write("cert.pem", "not a certificate\n");
        dir.write("key.pem", "not a key\n");
        ::chmod((dir / "cert.pem").c_str(), 0644);
        ::chmod((dir / "key.pem").c_str(), 0600);
    }
    // The modes are set by chmod after the writes, so they do not depend on the umask the test
    // runs under.
    dir.write("server.conf", conf + extra);
    dir.write("users", "ann:$y$j9T$s$h:\n");
    ::chmod((dir / "server.conf").c_str(), 0644);
    ::chmod((dir / "users").c_str(), 0600);
}

// Each case gets a fresh site that would pass and spoils the mode of one file. Comparing the whole
// error list then shows that the other three files add nothing.
TEST(ServerFiles, EachFileIsJudgedByItsMode) {
    struct Case {
        std::string file;
        mode_t mode;
        std::string reason;  // empty: it passes
    };
    // Two rules are at work. server.conf and cert.pem may be read by anyone but written only by
    // their owner, so 0644 passes and 0664 fails on the group's write bit. users and key.pem may
    // not even be read by others, so 0640 fails on the group's read bit.
    const Case cases[] = {
        {"server.conf", 0644, ""},
        {"server.conf", 0664, "writable by group or others"},
        {"server.conf", 0646, "writable by group or others"},
        {"users", 0600, ""},
        {"users", 0640, "readable by group or others"},
        {"users", 0604, "readable by group or others"},
        {"key.pem", 0640, "readable by group or others"},
        {"cert.pem", 0666, "writable by group or others"},
    };
    for (const Case& c : cases) {
        const TempDir dir;
        write_site(dir, true);
        ::chmod((dir / c.file).c_str(), c.mode);
        const ServerFiles files = load_server_files(dir / "server.conf");
        if (c.reason.empty()) {
            // front() is evaluated only when the expectation fails, which means the list is not
            // empty; on a pass the streamed part is never run.
            EXPECT_TRUE(files.errors.empty()) << c.file << ": " << files.errors.front();
        } else {
            EXPECT_EQ(files.errors, std::vector<std::string>{(dir / c.file) + ": " + c.reason})
                << c.file;
        }
    }
}

TEST(ServerFiles, TheTextsComeBackWhenClean) {
    const TempDir dir;
    write_site(dir, true);
    const ServerFiles files = load_server_files(dir / "server.conf");
    ASSERT_TRUE(files.errors.empty());
    EXPECT_EQ(files.settings.users_file, dir / "users");
    // The line "ann:$y$j9T$s$h:" splits at its colons into a name, a hash and an empty directory.
    // The dollar signs inside the hash separate nothing.
    EXPECT_EQ(files.users.entries, (std::vector<UserEntry>{{"ann", "$y$j9T$s$h", ""}}));
    EXPECT_EQ(files.tls.cert_pem, "not a certificate\n");
    EXPECT_EQ(files.tls.key_pem, "not a key\n");
}

TEST(ServerFiles, MissingFilesAreErrors) {
    const TempDir dir;
    // Nothing was written to the directory. Each loader is called by itself, so the missing
    // server.conf does not hide the missing users file.
    EXPECT_EQ(load_server_conf(dir / "server.conf").errors,
              std::vector<std::string>{(dir / "server.conf") + ": no such file"});
    const LoadedUsers users = load_users(dir / "users");
    // The flag lets a caller tell an absent file from one with faults without comparing the
    // message text.
    EXPECT_TRUE(users.missing);
    EXPECT_EQ(users.errors, std::vector<std::string>{(dir / "users") + ": no such file"});
}

TEST(ServerCheck, ACleanSiteIsZeroAndSilent) {
    const TempDir dir;
    // No tls here: the placeholder certificate would make the check fail.
    write_site(dir, false);
    const CheckOutcome outcome = check_server_files(dir / "server.conf");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(outcome.lines.empty());
}

TEST(ServerCheck, EachErrorIsALineWithFileLineAndKeyword) {
    const TempDir dir;
    // 8 is not an octal digit, and bogus is no keyword. The listen and users lines are 1 and 2, so
    // the faults stand at 3 and 4. Both are expected, so reading must go on after the first error.
    write_site(dir, false, "umask 8\nbogus\n");
    const CheckOutcome outcome = check_server_files(dir / "server.conf");
    EXPECT_EQ(outcome.status, 1);
    const std::string conf = dir / "server.conf";
    EXPECT_EQ(outcome.lines,
              (std::vector<std::string>{
                  "vxt-server: " + conf + ":3: umask: must be an octal number from 0 to 777",
                  "vxt-server: " + conf + ":4: unknown keyword bogus"}));
}

TEST(ServerCheck, TheUsersFilesFaultsShowWithTheirLines) {
    const TempDir dir;
    write_site(dir, false);
    // The first line is good. The second repeats its name and is the one reported, and the third
    // has no colons at all.
    dir.write("users", "ann:x:\nann:y:\nbob\n");
    const CheckOutcome outcome = check_server_files(dir / "server.conf");
    EXPECT_EQ(outcome.status, 1);
    const std::string users = dir / "users";
    EXPECT_EQ(outcome.lines,
              (std::vector<std::string>{"vxt-server: " + users + ":2: the name is given twice",
                                        "vxt-server: " + users + ":3: not name:hash:directory"}));
}

TEST(ServerCheck, ACertificateTheServerCannotLoadIsAnError) {
    const TempDir dir;
    write_site(dir, true);
    // The modes all pass, so the one line left can come only from the content of cert.pem. Just
    // its start is compared, as the reason after the path is not fixed by this test.
    const CheckOutcome outcome = check_server_files(dir / "server.conf");
    EXPECT_EQ(outcome.status, 1);
    // Fatal on purpose: the next check reads lines[0], which must exist.
    ASSERT_EQ(outcome.lines.size(), 1u);
    EXPECT_TRUE(outcome.lines[0].starts_with("vxt-server: " + (dir / "cert.pem") + ": "))
        << outcome.lines[0];
}

}  // namespace
}  // namespace vxt_server
