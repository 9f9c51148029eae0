// Configuration files on POSIX: the XDG places, and the owners and modes a
// file and the directories that hold it must have to be trusted, as ssh
// judges its own files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "core/tls_config/host_settings.h"
#include "platform/config_file.h"
#include "platform/posix/writers_detail.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using platform::ConfigAccess;
using platform::ConfigProblem;

std::vector<std::string> paths(const std::vector<platform::ConfigLocation>& locations) {
    std::vector<std::string> found;
    for (const auto& location : locations) {
        EXPECT_FALSE(location.required) << location.path;
        found.push_back(location.path);
    }
    return found;
}

TEST(ConfigLocationsPosix, TheUsersPlaceThenTheSystems) {
    testing_support::ScopedEnvironment environment;
    environment.unset("VXT_TLS_CONFIG");
    environment.set("HOME", "/home/me");
    environment.set("XDG_CONFIG_HOME", "/home/me/settings");
    EXPECT_EQ(paths(platform::tls_config_locations()),
              (std::vector<std::string>{"/home/me/settings/vxt/tls.conf", "/etc/vxt/tls.conf"}));
    // Unset, empty or relative: the XDG default under HOME.
    for (const char* xdg : {"", "settings", "./settings"}) {
        environment.set("XDG_CONFIG_HOME", xdg);
        EXPECT_EQ(paths(platform::tls_config_locations()),
                  (std::vector<std::string>{"/home/me/.config/vxt/tls.conf", "/etc/vxt/tls.conf"}))
            << xdg;
    }
    environment.unset("XDG_CONFIG_HOME");
    EXPECT_EQ(paths(platform::tls_config_locations()),
              (std::vector<std::string>{"/home/me/.config/vxt/tls.conf", "/etc/vxt/tls.conf"}));
    // No home: the system's file alone.
    environment.set("HOME", "");
    EXPECT_EQ(paths(platform::tls_config_locations()),
              std::vector<std::string>{"/etc/vxt/tls.conf"});
    environment.unset("HOME");
    EXPECT_EQ(paths(platform::tls_config_locations()),
              std::vector<std::string>{"/etc/vxt/tls.conf"});
}

// A backslash separates directories here too, so it starts an absolute
// name as '/' does; a drive letter is a name like any other.
TEST(ConfigLocationsPosix, AbsoluteNames) {
    for (const char* name : {"/etc/vxt/ca.pem", "/", "\\ca.pem"}) {
        EXPECT_TRUE(platform::is_absolute_path(name)) << name;
    }
    for (const char* name : {"ca.pem", "./ca.pem", "C:/ca.pem", "~/ca.pem", ""}) {
        EXPECT_FALSE(platform::is_absolute_path(name)) << name;
    }
}

// The whole way, from the environment to the decision, through the user's
// file under a temporary XDG_CONFIG_HOME.
TEST(ConfigLocationsPosix, TheUsersFileIsFoundThroughTheEnvironment) {
    testing_support::TempDir dir;
    testing_support::ScopedEnvironment environment;
    environment.unset("VXT_TLS_CONFIG");
    environment.set("XDG_CONFIG_HOME", dir.path().string());
    fs::create_directories(dir.path() / "vxt");
    dir.write("vxt/tls.conf", "host files.example.com\n tls on\n port 1235 11235\n");
    const auto decided = tls_config::decide_for_host("files.example.com");
    ASSERT_EQ(decided.outcome, tls_config::Outcome::tls) << decided.error;
    EXPECT_EQ(decided.settings.config_path, dir / "vxt/tls.conf");
    EXPECT_EQ(tls_config::connection_port(decided, 1235), 11235);

    // VXT_TLS_CONFIG takes its place entirely, and must be readable.
    dir.write("other.conf", "host *\n tls off\n");
    environment.set("VXT_TLS_CONFIG", dir / "other.conf");
    EXPECT_EQ(tls_config::decide_for_host("files.example.com").outcome, tls_config::Outcome::clear);
    ASSERT_EQ(::chmod((dir / "other.conf").c_str(), 0), 0);
    if (::geteuid() != 0) {  // root reads it anyway
        EXPECT_EQ(tls_config::decide_for_host("files.example.com").error,
                  "TLS configuration " + dir / "other.conf" + ": permission denied");
    }
    environment.set("VXT_TLS_CONFIG", dir / "absent.conf");
    EXPECT_EQ(tls_config::decide_for_host("files.example.com").error,
              "TLS configuration " + dir / "absent.conf" + ": no such file");
}

// The one rule of who may write a file or a directory on its way, as
// Debian's ssh judges its own files: its owner, the caller or root; its group
// too when the owner is the caller and the group is the caller's alone (a
// private group and a umask of 002); others never, but in a root's sticky
// directory. Whether a group is the caller's alone is asked only of a
// group-writable one that the caller owns: the question reads the whole
// password database.
TEST(ConfigWriters, PrivateGroupsAndTheirOneMember) {
    constexpr uid_t CALLER = 1000;
    constexpr uid_t OTHER = 1001;
    constexpr gid_t OWN_GROUP = 1000;
    struct Case {
        const char* what;
        uid_t owner;
        mode_t mode;
        uid_t caller;
        bool callers_alone;  // the answer the group's members give
        ConfigProblem problem;
        bool asked;  // whether the members were counted
    };
    const mode_t file = S_IFREG;
    const mode_t directory = S_IFDIR;
    const Case cases[] = {
        {"the caller's file", CALLER, file | 0644, CALLER, false, ConfigProblem::none, false},
        {"root's file", 0, file | 0644, CALLER, false, ConfigProblem::none, false},
        {"another user's file", OTHER, file | 0644, CALLER, true, ConfigProblem::foreign_owner,
         false},
        {"its private group may write it", CALLER, file | 0664, CALLER, true, ConfigProblem::none,
         true},
        {"its private group may write the home", CALLER, directory | 0775, CALLER, true,
         ConfigProblem::none, true},
        {"a group of more members, or none", CALLER, directory | 0775, CALLER, false,
         ConfigProblem::writable_by_others, true},
        {"others may write it too", CALLER, directory | 0777, CALLER, true,
         ConfigProblem::writable_by_others, false},
        {"others alone may write it", CALLER, file | 0646, CALLER, true,
         ConfigProblem::writable_by_others, false},
        {"root's directory its group may write", 0, directory | 0775, CALLER, true,
         ConfigProblem::writable_by_others, false},
        {"root's directory its group may write, root calling", 0, directory | 0775, 0, true,
         ConfigProblem::writable_by_others, false},
        {"root's file its group may write, root calling", 0, file | 0664, 0, true,
         ConfigProblem::writable_by_others, false},
        {"another user's group-writable file", OTHER, file | 0664, CALLER, true,
         ConfigProblem::foreign_owner, false},
        {"root's sticky directory", 0, directory | 01777, CALLER, false, ConfigProblem::none,
         false},
        {"the caller's sticky directory", CALLER, directory | 01777, CALLER, true,
         ConfigProblem::writable_by_others, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        struct stat st {};
        st.st_uid = c.owner;
        st.st_gid = OWN_GROUP;
        st.st_mode = c.mode;
        int asked = 0;
        const ConfigProblem problem =
            platform::detail::judge_writers(st, c.caller, [&](gid_t group) {
                ++asked;
                EXPECT_EQ(group, OWN_GROUP);
                return c.callers_alone;
            });
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(asked, c.asked ? 1 : 0);
    }
}

class ConfigPermissions : public ::testing::Test {
  protected:
    std::string make(const std::string& name, mode_t mode) {
        dir_.write(name, "text\n");
        EXPECT_EQ(::chmod((dir_ / name).c_str(), mode), 0);
        return dir_ / name;
    }
    static ConfigProblem problem(const std::string& path, ConfigAccess access) {
        return platform::read_config_file(path, access).problem;
    }

    testing_support::TempDir dir_;
};

// Who may write a configuration file decides whether TLS is used: no one but
// its owner, and that owner the caller or root. A private key no one else
// may even read.
TEST_F(ConfigPermissions, OwnerAndModeDecideTrust) {
    struct Case {
        mode_t mode;
        ConfigProblem shared;
        ConfigProblem private_key;
    };
    const Case cases[] = {
        {0600, ConfigProblem::none, ConfigProblem::none},
        {0400, ConfigProblem::none, ConfigProblem::none},
        {0644, ConfigProblem::none, ConfigProblem::readable_by_others},
        {0640, ConfigProblem::none, ConfigProblem::readable_by_others},
        {0604, ConfigProblem::none, ConfigProblem::readable_by_others},
        {0620, ConfigProblem::writable_by_others, ConfigProblem::writable_by_others},
        {0602, ConfigProblem::writable_by_others, ConfigProblem::writable_by_others},
        {0666, ConfigProblem::writable_by_others, ConfigProblem::writable_by_others},
        {0700, ConfigProblem::none, ConfigProblem::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode));
        const std::string path = make("file", c.mode);
        EXPECT_EQ(problem(path, ConfigAccess::shared), c.shared);
        EXPECT_EQ(problem(path, ConfigAccess::private_), c.private_key);
    }
}

// A link is followed, and the file it reaches is judged: the link's own
// owner and mode say nothing about who may change the text.
TEST_F(ConfigPermissions, TheFileALinkReachesIsJudged) {
    const std::string open = make("group-writable", 0660);
    fs::create_symlink(open, dir_ / "link");
    EXPECT_EQ(problem(dir_ / "link", ConfigAccess::shared), ConfigProblem::writable_by_others);
    const std::string closed = make("private", 0600);
    fs::create_symlink(closed, dir_ / "good-link");
    const auto read = platform::read_config_file(dir_ / "good-link", ConfigAccess::private_);
    EXPECT_EQ(read.problem, ConfigProblem::none);
    EXPECT_EQ(read.text, "text\n");

    ASSERT_TRUE(testing_support::make_fifo(dir_ / "fifo"));
    EXPECT_EQ(problem(dir_ / "fifo", ConfigAccess::shared), ConfigProblem::not_regular);
    EXPECT_EQ(problem("/dev/null", ConfigAccess::shared), ConfigProblem::not_regular);
}

// Another user's file. Only root can give a file away, so the test needs
// root (as CI runs); root's own files are trusted by every user.
TEST_F(ConfigPermissions, AnotherUsersFileIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "not root: no file can be given to another user";
    }
    const std::string theirs = make("theirs", 0600);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_EQ(problem(theirs, ConfigAccess::shared), ConfigProblem::foreign_owner);
    EXPECT_EQ(problem(theirs, ConfigAccess::private_), ConfigProblem::foreign_owner);
    const std::string roots = make("roots", 0644);
    EXPECT_EQ(problem(roots, ConfigAccess::shared), ConfigProblem::none);
}

// The error lines that the judgement gives, for the configuration file and
// for the files a matching block names.
TEST_F(ConfigPermissions, RefusalsNameTheFile) {
    const std::vector<platform::ConfigLocation> here = {{dir_ / "tls.conf", true}};
    const auto decide = [&] { return tls_config::decide_for_host("files.example.com", here); };
    make("ca.pem", 0644);
    make("cert.pem", 0644);
    const std::string key = make("key.pem", 0600);
    dir_.write("tls.conf",
               "host files.example.com\n tls on\n ca ca.pem\n cert cert.pem\n key key.pem\n");
    ASSERT_EQ(::chmod((dir_ / "tls.conf").c_str(), 0664), 0);
    EXPECT_EQ(decide().error,
              "TLS configuration " + dir_ / "tls.conf" + ": writable by group or others");
    ASSERT_EQ(::chmod((dir_ / "tls.conf").c_str(), 0644), 0);
    EXPECT_EQ(decide().outcome, tls_config::Outcome::tls) << decide().error;

    ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
    EXPECT_EQ(decide().error, "TLS configuration " + dir_ / "tls.conf" + ":5: key " + key +
                                  ": readable by group or others");
    ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
    ASSERT_EQ(::chmod((dir_ / "ca.pem").c_str(), 0646), 0);
    EXPECT_EQ(decide().error, "TLS configuration " + dir_ / "tls.conf" + ":3: ca " +
                                  dir_ / "ca.pem" + ": writable by group or others");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod((dir_ / "ca.pem").c_str(), 0644), 0);
        ASSERT_EQ(::chown((dir_ / "cert.pem").c_str(), 65534, 65534), 0);
        EXPECT_EQ(decide().error, "TLS configuration " + dir_ / "tls.conf" + ":4: cert " +
                                      dir_ / "cert.pem" + ": owned by another user");
    } else {
        std::cout << "not root: a file of another user is not tried\n";
    }
}

// Someone else who may write a directory that holds the file may swap the
// file for a link to any file they like (an empty one of root's, the
// system's CA bundle): every directory on the way to it, links followed one
// at a time, is judged as the file is, and named as it really is. A root's
// sticky directory, such as /tmp, passes: no one may remove or rename what
// another user put there. Cases with another user's directory need root (as
// CI runs).
TEST_F(ConfigPermissions, EveryDirectoryThatHoldsTheFileIsJudged) {
    const bool root = ::geteuid() == 0;
    const auto directory = [&](const std::string& name, mode_t mode) {
        fs::create_directory(dir_ / name);
        EXPECT_EQ(::chmod((dir_ / name).c_str(), mode), 0) << name;
        return dir_ / name;
    };
    const std::string safe = directory("safe", 0755);
    const std::string team = directory("team", 0775);
    const std::string open = directory("open", 0757);
    const std::string below = directory("open/below", 0755);
    const std::string sticky = directory("sticky", 01777);
    const std::string theirs = directory("theirs", 0755);
    for (const char* file : {"safe/real.conf", "team/tls.conf", "open/tls.conf",
                             "open/below/tls.conf", "sticky/tls.conf", "theirs/tls.conf"}) {
        make(file, 0644);
    }
    fs::create_symlink(dir_ / "safe/real.conf", dir_ / "team/link.conf");
    fs::create_symlink(dir_ / "open/tls.conf", dir_ / "safe/link-out.conf");
    fs::create_directory_symlink(open, dir_ / "safe/linked-dir");
    fs::create_symlink(dir_ / "team/link.conf", dir_ / "safe/chain.conf");
    fs::create_symlink(dir_ / "safe/real.conf", dir_ / "sticky/their-link.conf");
    if (root) {
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::lchown((dir_ / "sticky/their-link.conf").c_str(), 65534, 65534), 0);
    } else {
        std::cout << "not root: a directory of another user, or of root, is not tried\n";
    }

    struct Case {
        const char* what;
        std::string path;
        ConfigProblem problem;
        std::string directory;  // that has the problem
        bool needs_root;
    };
    const Case cases[] = {
        {"a safe directory", dir_ / "safe/real.conf", ConfigProblem::none, "", false},
        {"a group-writable directory", team + "/tls.conf", ConfigProblem::writable_by_others, team,
         false},
        {"an other-writable directory", open + "/tls.conf", ConfigProblem::writable_by_others, open,
         false},
        {"a writable directory further up", below + "/tls.conf", ConfigProblem::writable_by_others,
         open, false},
        {"a link in a writable directory to a safe file", team + "/link.conf",
         ConfigProblem::writable_by_others, team, false},
        {"a link in a safe directory into a writable one", safe + "/link-out.conf",
         ConfigProblem::writable_by_others, open, false},
        {"a link to a writable directory", safe + "/linked-dir/tls.conf",
         ConfigProblem::writable_by_others, open, false},
        {"a link to a link in a writable directory, to a safe file", safe + "/chain.conf",
         ConfigProblem::writable_by_others, team, false},
        {"a missing file in a writable directory", team + "/missing.conf", ConfigProblem::missing,
         "", false},
        {"a directory of another user", theirs + "/tls.conf", ConfigProblem::foreign_owner, theirs,
         true},
        {"root's sticky directory", sticky + "/tls.conf", ConfigProblem::none, "", true},
        {"another user's link in root's sticky directory", sticky + "/their-link.conf",
         ConfigProblem::foreign_link, sticky + "/their-link.conf", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && !root) {
            continue;
        }
        const auto read = platform::read_config_file(c.path, ConfigAccess::shared);
        EXPECT_EQ(read.problem, c.problem);
        EXPECT_EQ(read.directory, c.directory);
        EXPECT_EQ(read.text, c.problem == ConfigProblem::none ? "text\n" : "");
    }
}

// The error lines for a directory: the configuration file's, the lines of
// the files a block names.
TEST_F(ConfigPermissions, RefusalsNameTheDirectory) {
    fs::create_directory(dir_ / "team");
    ASSERT_EQ(::chmod((dir_ / "team").c_str(), 0775), 0);
    const std::string team = dir_ / "team";
    const std::string config = dir_ / "tls.conf";
    const auto decide = [](const std::string& path, bool required) {
        const std::vector<platform::ConfigLocation> here = {{path, required, false}};
        return tls_config::decide_for_host("files.example.com", here);
    };

    make("team/tls.conf", 0644);
    dir_.write("team/tls.conf", "host files.example.com\n tls on\n");
    EXPECT_EQ(decide(team + "/tls.conf", false).error, "TLS configuration " + team +
                                                           "/tls.conf: directory " + team +
                                                           " writable by group or others");

    make("ca.pem", 0644);
    make("team/ca.pem", 0644);
    make("team/key.pem", 0600);
    dir_.write("tls.conf", "host files.example.com\n tls on\n ca team/ca.pem\n");
    ASSERT_EQ(::chmod(config.c_str(), 0644), 0);
    EXPECT_EQ(decide(config, true).error, "TLS configuration " + config + ":3: ca " + team +
                                              "/ca.pem: directory " + team +
                                              " writable by group or others");
    dir_.write("tls.conf",
               "host files.example.com\n tls on\n ca ca.pem\n cert ca.pem\n key "
               "team/key.pem\n");
    EXPECT_EQ(decide(config, true).error, "TLS configuration " + config + ":5: key " + team +
                                              "/key.pem: directory " + team +
                                              " writable by group or others");
    ASSERT_EQ(::chmod(team.c_str(), 0755), 0);
    EXPECT_EQ(decide(config, true).outcome, tls_config::Outcome::tls) << decide(config, true).error;
}

// A file in one of the programs' own places that is not there is no file,
// as long as no one else may have taken it away: a link left at its name, or
// a directory that would hold it and that others may change, makes it an
// error instead. A place whose directory is not there at all is no file, in
// whatever directory others may write above it: a user who never made one
// sees no change.
TEST_F(ConfigPermissions, AFileOthersMayHaveTakenAwayIsAnError) {
    const bool root = ::geteuid() == 0;
    const std::string team = dir_ / "team";
    fs::create_directories(team + "/held");
    ASSERT_EQ(::chmod(team.c_str(), 0775), 0);
    fs::create_directory(dir_ / "safe");
    fs::create_symlink(dir_ / "safe/gone.conf", dir_ / "safe/link.conf");
    fs::create_symlink(team + "/gone.conf", dir_ / "safe/link-out.conf");
    // Another user's link in a sticky directory, to a place of the caller's;
    // and another user's home, as a program run with HOME left as it was sees.
    const std::string sticky = dir_ / "sticky";
    fs::create_directories(dir_ / "mine/vxt");
    fs::create_directory(sticky);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    fs::create_directory_symlink(dir_ / "mine", sticky + "/config");
    const std::string theirs = dir_ / "theirs";
    fs::create_directories(theirs + "/vxt");
    if (root) {
        ASSERT_EQ(::lchown((sticky + "/config").c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    } else {
        std::cout << "not root: another user's link or home is not tried\n";
    }
    const auto decide = [](const std::string& path) {
        const std::vector<platform::ConfigLocation> here = {{path, false, true}};
        return tls_config::decide_for_host("files.example.com", here);
    };
    struct Case {
        const char* what;
        std::string path;
        std::string error;  // empty: no file, the clear
        bool needs_root;
    };
    const Case cases[] = {
        {"a missing file in a safe directory", dir_ / "safe/tls.conf", "", false},
        {"a directory not there, under one others may write", team + "/vxt/tls.conf", "", false},
        {"a missing file in a directory others may write", team + "/tls.conf",
         "directory " + team + " writable by group or others", false},
        {"a missing file below a directory others may write", team + "/held/tls.conf",
         "directory " + team + " writable by group or others", false},
        {"a link whose file is gone", dir_ / "safe/link.conf",
         "a link to a file that cannot be reached", false},
        {"a link into a directory others may write, its file gone", dir_ / "safe/link-out.conf",
         "a link to a file that cannot be reached", false},
        {"another user's link on the way", sticky + "/config/vxt/tls.conf",
         "link " + sticky + "/config owned by another user", true},
        {"another user's home", theirs + "/vxt/tls.conf", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && !root) {
            continue;
        }
        const tls_config::HostDecision decided = decide(c.path);
        if (c.error.empty()) {
            EXPECT_EQ(decided.outcome, tls_config::Outcome::clear);
            EXPECT_EQ(decided.error, "");
        } else {
            EXPECT_EQ(decided.error, "TLS configuration " + c.path + ": " + c.error);
        }
    }
}

}  // namespace
