// The decision for a host from the configuration files as they lie on
// disk: which file and block decide, the files a block names, and the
// error lines.
#include "core/tls_config/host_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/posix_only.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::ConfigLocation;
using tls_config::Outcome;

class HostSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_support::skip_if_posix_only();
        std::filesystem::create_directories(dir_.path() / "user");
        std::filesystem::create_directories(dir_.path() / "system");
    }

    // The user's file, then the system's, both optional.
    std::vector<ConfigLocation> both() const {
        return {{user(), false, true}, {system(), false, false}};
    }
    std::string user() const { return dir_ / "user/tls.conf"; }
    std::string system() const { return dir_ / "system/tls.conf"; }

    testing_support::TempDir dir_;
};

TEST_F(HostSettings, NoFileNoBlockOrTlsOffIsTheClear) {
    const auto decided = tls_config::decide_for_host("files.example.com", both());
    EXPECT_EQ(decided.outcome, Outcome::clear);
    EXPECT_TRUE(decided.error.empty());
    EXPECT_EQ(tls_config::connection_port(decided, 1235), 1235);

    dir_.write("user/tls.conf", "host other.example.com\n tls on\n");
    EXPECT_EQ(tls_config::decide_for_host("files.example.com", both()).outcome, Outcome::clear);

    // A tls off block's files are never looked at, nor its ports used.
    dir_.write("user/tls.conf", "host *\n tls off\n ca missing.pem\n port 1235 11235\n");
    const auto off = tls_config::decide_for_host("files.example.com", both());
    EXPECT_EQ(off.outcome, Outcome::clear);
    EXPECT_EQ(tls_config::connection_port(off, 1235), 1235);
}

TEST_F(HostSettings, TheUsersFileComesBeforeTheSystems) {
    dir_.write("system/tls.conf",
               "host files.example.com\n tls on\n port 1235 2235\n"
               "host *.example.com\n tls on\n min-version 1.3\n");
    dir_.write("user/tls.conf",
               "host files.example.com\n tls on\n port 1235 11235\n"
               "host legacy.example.com\n tls off\n");

    const auto files = tls_config::decide_for_host("files.example.com", both());
    ASSERT_EQ(files.outcome, Outcome::tls) << files.error;
    EXPECT_EQ(files.settings.config_path, user());
    EXPECT_EQ(files.settings.block.line, 1u);
    EXPECT_EQ(tls_config::connection_port(files, 1235), 11235);
    EXPECT_EQ(tls_config::connection_port(files, 1234), 1234);

    // Not in the user's file: the system's decides.
    const auto other = tls_config::decide_for_host("other.example.com", both());
    ASSERT_EQ(other.outcome, Outcome::tls) << other.error;
    EXPECT_EQ(other.settings.config_path, system());
    EXPECT_EQ(other.settings.block.line, 4u);
    EXPECT_EQ(other.settings.block.min_version, platform::TlsMinVersion::tls_1_3);

    // The user's tls off is a decision too: the system's block is not reached.
    EXPECT_EQ(tls_config::decide_for_host("legacy.example.com", both()).outcome, Outcome::clear);
}

// Every file found is checked whole before any is searched: a fault in the
// system's file shows even for a host the user's file decides.
TEST_F(HostSettings, EveryFilesSyntaxIsCheckedFirst) {
    dir_.write("user/tls.conf", "host *\n tls off\n");
    dir_.write("system/tls.conf", "host *\n tls off\n\n colour blue\n");
    const auto decided = tls_config::decide_for_host("files.example.com", both());
    EXPECT_EQ(decided.outcome, Outcome::error);
    EXPECT_EQ(decided.error, "TLS configuration " + system() + ":4: unknown keyword colour");

    dir_.write("user/tls.conf", "host files.example.com\n tls on\n pin sha256//abc=\n");
    EXPECT_EQ(
        tls_config::decide_for_host("other", both()).error,
        "TLS configuration " + user() + ":3: pin must be sha256// and the base64 of 32 bytes");
}

TEST_F(HostSettings, AFileThatCannotBeReadIsAnError) {
    // A missing file named by the user is an error; at the usual places it is skipped.
    const std::vector<ConfigLocation> named = {{dir_ / "user/named.conf", true, false}};
    const auto missing = tls_config::decide_for_host("files.example.com", named);
    EXPECT_EQ(missing.outcome, Outcome::error);
    EXPECT_EQ(missing.error, "TLS configuration " + dir_ / "user/named.conf" + ": no such file");

    const std::vector<ConfigLocation> missing_directory = {
        {dir_ / "nowhere/tls.conf", true, false}};
    EXPECT_EQ(tls_config::decide_for_host("a", missing_directory).error,
              "TLS configuration " + dir_ / "nowhere/tls.conf" + ": no such file");

    // A directory where the file should be is no file, required or not.
    std::filesystem::create_directories(user());
    EXPECT_EQ(tls_config::decide_for_host("a", both()).error,
              "TLS configuration " + user() + ": not a regular file");

    std::filesystem::remove(user());
    dir_.write("system/tls.conf", std::string(platform::CONFIG_FILE_LIMIT + 1, '#'));
    EXPECT_EQ(tls_config::decide_for_host("a", both()).error,
              "TLS configuration " + system() + ": larger than 1 MiB");
    // Exactly the limit is read.
    dir_.write("system/tls.conf", std::string(platform::CONFIG_FILE_LIMIT, '#'));
    EXPECT_EQ(tls_config::decide_for_host("a", both()).outcome, Outcome::clear);
}

// Only the deciding block's files are read, once each; relative names are
// found beside the configuration file; their texts come with the settings.
// A build without TLS refuses at the block's tls line, and one without
// client certificates at its cert line, before either looks at the files the
// block names.
TEST_F(HostSettings, ABuildWithoutAnAbilityRefusesBeforeReadingTheBlocksFiles) {
    dir_.write("user/tls.conf",
               "host files.example.com\n ca absent.pem\n tls on\n"
               "host client.example.com\n tls on\n cert absent.pem\n key absent.key\n");
    const auto no_tls = [&](std::string_view host) {
        return tls_config::decide_for_host(host, both(), {false, true});
    };
    EXPECT_EQ(no_tls("files.example.com").error,
              "TLS configuration " + user() + ":3: this build has no TLS");
    EXPECT_EQ(no_tls("other.example.com").outcome, Outcome::clear);
    const auto no_certificates = [&](std::string_view host) {
        return tls_config::decide_for_host(host, both(), {true, false});
    };
    EXPECT_EQ(no_certificates("client.example.com").error,
              "TLS configuration " + user() + ":6: this build has no client certificates");
    // A block without a client certificate goes on to read its files.
    EXPECT_EQ(
        no_certificates("files.example.com").error,
        "TLS configuration " + user() + ":2: ca " + dir_ / "user" + "/absent.pem: no such file");
}

TEST_F(HostSettings, TheDecidingBlocksFilesAreReadWithIt) {
    dir_.write("system/site-ca.pem", "site CA\n");
    dir_.write("system/cert.pem", "client certificate\n");
    dir_.write("system/key.pem", "client key\n");
    std::filesystem::permissions(dir_ / "system/key.pem", std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_write);
    dir_.write("system/tls.conf",
               "host broken.example.com\n tls on\n ca absent.pem\n"
               "host files.example.com\n tls on\n ca site-ca.pem\n"
               " cert cert.pem\n key " +
                   dir_ / "system/key.pem" +
                   "\n"
                   "host plain.example.com\n tls on\n");

    const auto files = tls_config::decide_for_host("files.example.com", both());
    ASSERT_EQ(files.outcome, Outcome::tls) << files.error;
    EXPECT_EQ(files.settings.block.ca->resolved, dir_ / "system" + "/site-ca.pem");
    EXPECT_EQ(files.settings.ca_pem, "site CA\n");
    EXPECT_EQ(files.settings.cert_pem, "client certificate\n");
    EXPECT_EQ(files.settings.key_pem, "client key\n");

    // No ca: the system's store, and nothing read.
    const auto plain = tls_config::decide_for_host("plain.example.com", both());
    ASSERT_EQ(plain.outcome, Outcome::tls) << plain.error;
    EXPECT_TRUE(plain.settings.ca_pem.empty());
    EXPECT_TRUE(plain.settings.key_pem.empty());

    // The block with the missing file fails only for its own hosts, at the
    // line that names the file, and names it as it was looked for.
    const auto broken = tls_config::decide_for_host("broken.example.com", both());
    EXPECT_EQ(broken.outcome, Outcome::error);
    EXPECT_EQ(broken.error, "TLS configuration " + system() + ":3: ca " + dir_ / "system" +
                                "/absent.pem: no such file");

    dir_.write("user/tls.conf", "host files.example.com\n tls on\n cert .\n key key.pem\n");
    EXPECT_EQ(
        tls_config::decide_for_host("files.example.com", both()).error,
        "TLS configuration " + user() + ":3: cert " + dir_ / "user" + "/.: not a regular file");
}

// Every text that converts to an address is matched in the address's
// dotted form too, so that no other spelling of a configured address
// reaches it in the clear.
TEST_F(HostSettings, EverySpellingOfAnAddressIsThatAddress) {
    dir_.write("user/tls.conf", "host 127.200.0.1\n tls on\n port 1235 11235\n");
    for (const char* typed : {"127.200.0.1", "127.200.1", "127.200.0.01", "0x7f.200.0.1",
                              "0177.200.0.1", "2143813633", "127.0310.0.1", "127.200.0.1 "}) {
        SCOPED_TRACE(typed);
        const auto decided = tls_config::decide_for_host(typed, both());
        ASSERT_EQ(decided.outcome, Outcome::tls) << decided.error;
        EXPECT_EQ(tls_config::connection_port(decided, 1235), 11235);
    }
    EXPECT_EQ(tls_config::decide_for_host("127.200.0.2", both()).outcome, Outcome::clear);

    // A name ends in the root's dot or not: the same name.
    dir_.write("user/tls.conf", "host files.example.com\n tls on\n");
    for (const char* typed : {"files.example.com.", "FILES.example.COM.."}) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(tls_config::decide_for_host(typed, both()).outcome, Outcome::tls);
    }
    EXPECT_EQ(tls_config::decide_for_host(".", both()).outcome, Outcome::clear);
    // And so is a pattern written with it.
    dir_.write("user/tls.conf", "host files.example.com.\n tls on\n");
    EXPECT_EQ(tls_config::decide_for_host("files.example.com", both()).outcome, Outcome::tls);

    // tls off for the address itself exempts every spelling of it.
    dir_.write("user/tls.conf", "host 127.200.0.1\n tls off\nhost *\n tls on\n");
    const auto exempt = tls_config::decide_for_host("0x7f.200.1", both());
    EXPECT_EQ(exempt.outcome, Outcome::clear);
    EXPECT_TRUE(exempt.address_search.empty());
}

// A decision for the clear that no block made by naming the host itself is
// made again by the address the name resolves to: the first block that
// matches the address and says tls on, or names the address itself, decides.
TEST_F(HostSettings, TheAddressDecidesWhatTheNameLeftInTheClear) {
    const std::string site = "host 10.1.2.*\n tls on\n min-version 1.3\n";
    struct Case {
        const char* what;
        std::string user_file;
        std::string system_file;
        const char* host;
        const char* address;
        bool tls;
        std::size_t line;  // of the deciding block's host line, with tls
    };
    const Case cases[] = {
        {"a name into an address block", site, "", "files.example.com", "10.1.2.3", true, 1},
        {"an address outside it", site, "", "files.example.com", "10.1.9.3", false, 0},
        {"host * with tls off exempts nothing", "host *\n tls off\n" + site, "",
         "files.example.com", "10.1.2.3", true, 3},
        {"nor does another wildcard", "host *.example.com files.exampl?.com\n tls off\n" + site, "",
         "files.example.com", "10.1.2.3", true, 3},
        {"the name itself with tls off exempts it", "host LEGACY.example.com\n tls off\n" + site,
         "", "legacy.example.com", "10.1.2.3", false, 0},
        {"the address itself with tls off exempts it", "host 10.1.2.3\n tls off\n" + site, "",
         "files.example.com", "10.1.2.3", false, 0},
        {"the user's host * does not exempt the system's block", "host *\n tls off\n", site,
         "files.example.com", "10.1.2.3", true, 1},
        {"an address typed, under a wildcard's tls off", "host 10.*\n tls off\n" + site, "",
         "10.1.2.3", "10.1.2.3", true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir_.write("user/tls.conf", c.user_file);
        dir_.write("system/tls.conf", c.system_file);
        const auto by_name = tls_config::decide_for_host(c.host, both());
        ASSERT_EQ(by_name.outcome, Outcome::clear) << by_name.error;
        const auto decided = tls_config::decide_for_address(by_name, c.address);
        ASSERT_EQ(decided.outcome, c.tls ? Outcome::tls : Outcome::clear) << decided.error;
        EXPECT_TRUE(decided.address_search.empty());
        if (c.tls) {
            EXPECT_EQ(decided.settings.config_path, c.system_file.empty() ? user() : system());
            EXPECT_EQ(decided.settings.block.line, c.line);
            EXPECT_EQ(decided.settings.block.min_version, platform::TlsMinVersion::tls_1_3);
        }
    }
}

// The name the look-up found the host under (a short name that the search
// list completed) makes the run TLS where a block says tls on for it, and
// never keeps it in the clear.
TEST_F(HostSettings, TheNameTheLookUpFoundMakesTlsAndNeverTheClear) {
    dir_.write("system/tls.conf", "host files.example.com\n tls required\n");
    dir_.write("user/tls.conf",
               "host legacy.example.com\n tls off\nhost 10.1.2.*\n tls on\n"
               "host *\n tls off\n");
    const std::vector<ConfigLocation> usual = {
        {user(), false, true, platform::ConfigRole::user},
        {system(), false, false, platform::ConfigRole::site}};
    const auto files = tls_config::decide_for_address(tls_config::decide_for_host("files", usual),
                                                      "10.9.9.9", "files.example.com.");
    ASSERT_EQ(files.outcome, Outcome::tls) << files.error;
    EXPECT_EQ(files.settings.config_path, system());
    EXPECT_TRUE(files.settings.required_by_site);
    // An exemption by that name does not count: the address's block decides.
    const auto legacy = tls_config::decide_for_address(tls_config::decide_for_host("legacy", usual),
                                                       "10.1.2.9", "legacy.example.com");
    ASSERT_EQ(legacy.outcome, Outcome::tls) << legacy.error;
    EXPECT_EQ(legacy.settings.block.line, 3u);
    EXPECT_EQ(tls_config::decide_for_address(tls_config::decide_for_host("other", usual),
                                             "10.9.9.9", "other.example.com")
                  .outcome,
              Outcome::clear);
}

// A decision made by the name stands whatever the address; the files of a
// block that the address chose are read only then, and their errors show then.
TEST_F(HostSettings, TheAddressChangesNoDecisionTheNameMade) {
    dir_.write("user/tls.conf",
               "host files.example.com\n tls on\n port 1235 11235\n"
               "host 10.1.2.*\n tls on\n ca absent.pem\n");
    const auto files = tls_config::decide_for_address(
        tls_config::decide_for_host("files.example.com", both()), "10.1.2.3");
    ASSERT_EQ(files.outcome, Outcome::tls) << files.error;
    EXPECT_EQ(tls_config::connection_port(files, 1235), 11235);

    const auto by_name = tls_config::decide_for_host("other.example.com", both());
    EXPECT_EQ(by_name.outcome, Outcome::clear);
    EXPECT_EQ(
        tls_config::decide_for_address(by_name, "10.1.2.3").error,
        "TLS configuration " + user() + ":6: ca " + dir_ / "user" + "/absent.pem: no such file");
    EXPECT_EQ(tls_config::decide_for_address(by_name, "10.1.2.3", "", {false, true}).error,
              "TLS configuration " + user() + ":5: this build has no TLS");

    dir_.write("user/tls.conf", "host bad\n colour blue\n");
    const auto error = tls_config::decide_for_host("other.example.com", both());
    EXPECT_EQ(tls_config::decide_for_address(error, "10.1.2.3").error, error.error);
}

// The system's tls required holds whatever the user's files decide, by the
// name or by the address, unless the system's file itself exempts the host;
// a user's block with tls on still chooses the settings. Beside a file that
// VXT_TLS_CONFIG names, only the system's required blocks count.
TEST_F(HostSettings, TheSystemsTlsRequiredHoldsWhateverTheUserDecides) {
    const std::vector<ConfigLocation> named = {
        {user(), true, false, platform::ConfigRole::user},
        {system(), false, false, platform::ConfigRole::site_requirements}};
    const std::vector<ConfigLocation> usual = {
        {user(), false, true, platform::ConfigRole::user},
        {system(), false, false, platform::ConfigRole::site}};
    const std::string site =
        "host legacy.example.com\n tls off\nhost files.example.com 10.1.2.*\n tls required\n"
        "host other.example.com\n tls on\n";
    struct Case {
        const char* what;
        std::string user_file;
        const char* host;
        const char* address;
        bool by_vxt_tls_config;
        Outcome outcome;
        const char* decided_in;  // "user" or "system", with tls
        bool required_by_site;
    };
    const Case cases[] = {
        {"the user's name with tls off", "host files.example.com\n tls off\n", "files.example.com",
         "10.9.9.9", false, Outcome::tls, "system", true},
        {"the user's host * with tls off, by the address", "host *\n tls off\n",
         "backup.example.com", "10.1.2.7", false, Outcome::tls, "system", true},
        {"the same in the file VXT_TLS_CONFIG names", "host *\n tls off\n", "backup.example.com",
         "10.1.2.7", true, Outcome::tls, "system", true},
        {"the user's own tls on chooses the settings", "host *.example.com\n tls on\n",
         "files.example.com", "10.1.2.3", false, Outcome::tls, "user", false},
        {"tls required in the user's file is tls on", "host a.example.com\n tls required\n",
         "a.example.com", "10.9.9.9", false, Outcome::tls, "user", false},
        {"the system's own exemption", "", "legacy.example.com", "10.1.2.9", false, Outcome::clear,
         "", false},
        {"an address outside", "host *\n tls off\n", "backup.example.com", "10.1.9.7", false,
         Outcome::clear, "", false},
        {"the system's tls on yields to the user", "host other.example.com\n tls off\n",
         "other.example.com", "10.9.9.9", false, Outcome::clear, "", false},
        {"and counts not at all beside VXT_TLS_CONFIG", "host unrelated\n tls off\n",
         "other.example.com", "10.9.9.9", true, Outcome::clear, "", false},
    };
    dir_.write("system/tls.conf", site);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir_.write("user/tls.conf", c.user_file);
        const auto by_name =
            tls_config::decide_for_host(c.host, c.by_vxt_tls_config ? named : usual);
        const auto decided = tls_config::decide_for_address(by_name, c.address);
        ASSERT_EQ(decided.outcome, c.outcome) << decided.error;
        if (c.outcome == Outcome::tls) {
            EXPECT_EQ(decided.settings.config_path,
                      std::string(c.decided_in) == "user" ? user() : system());
            EXPECT_EQ(decided.settings.required_by_site, c.required_by_site);
        }
    }
}

// "~" leads to a user's home only from a user's file: in the system's file it
// is a fault at its line, whichever host is asked for.
TEST_F(HostSettings, TildeInTheSystemsFileIsAFault) {
    dir_.write("system/tls.conf", "host files.example.com\n tls on\n ca ~/site-ca.pem\n");
    const std::vector<ConfigLocation> systems = {
        {system(), false, false, platform::ConfigRole::site}};
    EXPECT_EQ(tls_config::decide_for_host("other.example.com", systems).error,
              "TLS configuration " + system() + ":3: no ~ in the system's file");
}

}  // namespace
