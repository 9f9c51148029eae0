// Configuration files on Windows: the profile's and the machine's
// application data folders, which names are absolute there, and who must own
// the machine's file.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/tls_config/host_settings.h"
#include "platform/config_file.h"
#include "platform/windows/owner_detail.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(ConfigLocationsWindows, TheProfilesFolderThenTheMachines) {
    testing_support::ScopedEnvironment environment;
    environment.unset("VXT_TLS_CONFIG");
    environment.set("APPDATA", "C:\\Users\\me\\AppData\\Roaming");
    environment.set("ProgramData", "C:\\ProgramData");
    const auto both = platform::tls_config_locations();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].path, "C:\\Users\\me\\AppData\\Roaming\\vxt\\tls.conf");
    EXPECT_EQ(both[1].path, "C:\\ProgramData\\vxt\\tls.conf");
    EXPECT_FALSE(both[0].required || both[1].required);
    EXPECT_EQ(both[0].role, platform::ConfigRole::user);
    EXPECT_EQ(both[1].role, platform::ConfigRole::site);

    environment.unset("APPDATA");
    const auto machine = platform::tls_config_locations();
    ASSERT_EQ(machine.size(), 1u);
    EXPECT_EQ(machine[0].path, "C:\\ProgramData\\vxt\\tls.conf");
    EXPECT_EQ(machine[0].role, platform::ConfigRole::site);
    environment.unset("ProgramData");
    EXPECT_TRUE(platform::tls_config_locations().empty());
}

TEST(ConfigLocationsWindows, AbsoluteNames) {
    // A drive letter with its colon is enough, even without a slash behind it as in "C:ca.pem",
    // and so is a leading slash of either kind.
    for (const char* name : {"C:\\ca.pem", "c:/ca.pem", "C:ca.pem", "\\ca.pem", "/ca.pem",
                             "\\\\server\\share\\ca.pem"}) {
        EXPECT_TRUE(platform::is_absolute_path(name)) << name;
    }
    // A digit is no drive letter, so "1:ca.pem" counts as relative.
    for (const char* name : {"ca.pem", "certs\\ca.pem", ".\\ca.pem", "1:ca.pem", ""}) {
        EXPECT_FALSE(platform::is_absolute_path(name)) << name;
    }
}

// The machine's file counts only when Administrators or SYSTEM own it and no
// other account may write it, append to it, delete it, or change its access
// list or owner: %ProgramData% lets any user create files, and a file's
// creator owns it.
TEST(ConfigOwnerWindows, TheMachinesFileIsTheAdministrators) {
    using platform::ConfigProblem;
    using platform::detail::Allowed;
    const std::string system = "S-1-5-18";
    const std::string administrators = "S-1-5-32-544";
    const std::string installer = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
    const std::string users = "S-1-5-32-545";
    const std::string someone = "S-1-5-21-1-2-3-1001";
    constexpr std::uint32_t FULL = 0x1F01FF;
    constexpr std::uint32_t READ_AND_EXECUTE = 0x1200A9;
    const std::vector<Allowed> as_installed = {
        {system, FULL}, {administrators, FULL}, {installer, FULL}, {users, READ_AND_EXECUTE}};
    struct Case {
        const char* what;
        std::string owner;
        std::optional<std::vector<Allowed>> access_list;
        ConfigProblem problem;
    };
    const auto with = [&](Allowed extra) {
        std::vector<Allowed> list = as_installed;
        list.push_back(std::move(extra));
        return list;
    };
    const Case cases[] = {
        {"as an administrator made it", administrators, as_installed, ConfigProblem::none},
        {"owned by SYSTEM", system, as_installed, ConfigProblem::none},
        {"made by a user in %ProgramData%", someone, as_installed,
         ConfigProblem::not_administrators},
        {"owned by the installer", installer, as_installed, ConfigProblem::not_administrators},
        {"owned by no one the system can name", "", as_installed,
         ConfigProblem::not_administrators},
        {"no access list: everyone may do all", administrators, std::nullopt,
         ConfigProblem::writable_by_users},
        {"an empty access list: no one may", administrators, std::vector<Allowed>{},
         ConfigProblem::none},
        {"users may write it", administrators, with({users, 0x2}),
         ConfigProblem::writable_by_users},
        {"a user may append to it", administrators, with({someone, 0x4}),
         ConfigProblem::writable_by_users},
        {"a user may delete it", administrators, with({someone, 0x10000}),
         ConfigProblem::writable_by_users},
        {"a user may change its access list", administrators, with({someone, 0x40000}),
         ConfigProblem::writable_by_users},
        {"a user may take it over", administrators, with({someone, 0x80000}),
         ConfigProblem::writable_by_users},
        {"a user has all rights", administrators, with({someone, 0x10000000}),
         ConfigProblem::writable_by_users},
        {"a user may write, in generic rights", administrators, with({someone, 0x40000000}),
         ConfigProblem::writable_by_users},
        {"an entry whose account is named elsewhere", administrators, with({"", 0x2}),
         ConfigProblem::writable_by_users},
        {"a user may read it and its attributes", administrators,
         with({someone, READ_AND_EXECUTE | 0x100 | 0x10}), ConfigProblem::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::detail::judge_system_security({c.owner, c.access_list}), c.problem);
    }
}

// A real file's owner and access list, read from the open file: the user's
// files are not judged, the machine's is, and a refusal is a configuration
// error that names the file. A file this test made is never the
// administrators' alone: its maker owns it (under Wine every file is owned by
// Wine's one account, whatever the Linux owner and mode), or, made elevated,
// may still write it. A file that passes needs an administrator's hand.
TEST(ConfigOwnerWindows, TheMachinesFileIsJudgedOnTheOpenFile) {
    testing_support::TempDir dir;
    dir.write("tls.conf", "host *\n tls on\n");
    const std::string path = dir / "tls.conf";
    using platform::ConfigAccess;
    using platform::ConfigOwner;
    using platform::ConfigProblem;
    EXPECT_EQ(platform::read_config_file(path, ConfigAccess::shared, ConfigOwner::user).problem,
              ConfigProblem::none);
    const ConfigProblem machines =
        platform::read_config_file(path, ConfigAccess::shared, ConfigOwner::system).problem;
    EXPECT_TRUE(machines == ConfigProblem::not_administrators ||
                machines == ConfigProblem::writable_by_users)
        << static_cast<int>(machines);

    const std::vector<platform::ConfigLocation> as_the_machines = {
        {path, false, false, platform::ConfigRole::site}};
    const tls_config::HostDecision decided =
        tls_config::decide_for_host("files.example.com", as_the_machines);
    EXPECT_EQ(decided.outcome, tls_config::Outcome::error);
    const std::string reason = machines == ConfigProblem::not_administrators
                                   ? "owned by neither Administrators nor SYSTEM"
                                   : "writable by users other than Administrators and SYSTEM";
    EXPECT_EQ(decided.error, "TLS configuration " + path + ": " + reason);
    const std::vector<platform::ConfigLocation> as_the_users = {
        {path, false, false, platform::ConfigRole::user}};
    EXPECT_EQ(tls_config::decide_for_host("files.example.com", as_the_users).outcome,
              tls_config::Outcome::tls);
}

}  // namespace
