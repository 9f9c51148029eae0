// The decision for a host from the configuration files as they lie on
// disk: which file and block decide, the files a block names, and the
// error lines.
#include "core/tls/host_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using platform::ConfigLocation;
using tls::Outcome;

class HostSettings : public ::testing::Test {
  protected:
    void SetUp() override {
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
    const auto decided = tls::decide_for_host("files.example.com", both());
    EXPECT_EQ(decided.outcome, Outcome::clear);
    EXPECT_TRUE(decided.error.empty());
    EXPECT_EQ(tls::connection_port(decided, 1235), 1235);

    dir_.write("user/tls.conf", "host other.example.com\n tls on\n");
    EXPECT_EQ(tls::decide_for_host("files.example.com", both()).outcome, Outcome::clear);

    // A tls off block's files are never looked at, nor its ports used.
    dir_.write("user/tls.conf", "host *\n tls off\n ca missing.pem\n port 1235 11235\n");
    const auto off = tls::decide_for_host("files.example.com", both());
    EXPECT_EQ(off.outcome, Outcome::clear);
    EXPECT_EQ(tls::connection_port(off, 1235), 1235);
}

TEST_F(HostSettings, TheUsersFileComesBeforeTheSystems) {
    dir_.write("system/tls.conf",
               "host files.example.com\n tls on\n port 1235 2235\n"
               "host *.example.com\n tls on\n min-version 1.3\n");
    dir_.write("user/tls.conf",
               "host files.example.com\n tls on\n port 1235 11235\n"
               "host legacy.example.com\n tls off\n");

    const auto files = tls::decide_for_host("files.example.com", both());
    ASSERT_EQ(files.outcome, Outcome::tls) << files.error;
    EXPECT_EQ(files.settings.config_path, user());
    EXPECT_EQ(files.settings.block.line, 1u);
    EXPECT_EQ(tls::connection_port(files, 1235), 11235);
    EXPECT_EQ(tls::connection_port(files, 1234), 1234);

    // Not in the user's file: the system's decides.
    const auto other = tls::decide_for_host("other.example.com", both());
    ASSERT_EQ(other.outcome, Outcome::tls) << other.error;
    EXPECT_EQ(other.settings.config_path, system());
    EXPECT_EQ(other.settings.block.line, 4u);
    EXPECT_EQ(other.settings.block.min_version, tls::MinVersion::tls_1_3);

    // The user's tls off is a decision too: the system's block is not reached.
    EXPECT_EQ(tls::decide_for_host("legacy.example.com", both()).outcome, Outcome::clear);
}

// Every file found is checked whole before any is searched: a fault in the
// system's file shows even for a host the user's file decides.
TEST_F(HostSettings, EveryFilesSyntaxIsCheckedFirst) {
    dir_.write("user/tls.conf", "host *\n tls off\n");
    dir_.write("system/tls.conf", "host *\n tls off\n\n colour blue\n");
    const auto decided = tls::decide_for_host("files.example.com", both());
    EXPECT_EQ(decided.outcome, Outcome::error);
    EXPECT_EQ(decided.error, "TLS configuration " + system() + ":4: unknown keyword colour");

    dir_.write("user/tls.conf", "host files.example.com\n tls on\n pin sha256//abc=\n");
    EXPECT_EQ(
        tls::decide_for_host("other", both()).error,
        "TLS configuration " + user() + ":3: pin must be sha256// and the base64 of 32 bytes");
}

TEST_F(HostSettings, AFileThatCannotBeReadIsAnError) {
    // A missing file named by the user is an error; at the usual places it is skipped.
    const std::vector<ConfigLocation> named = {{dir_ / "user/named.conf", true, false}};
    const auto missing = tls::decide_for_host("files.example.com", named);
    EXPECT_EQ(missing.outcome, Outcome::error);
    EXPECT_EQ(missing.error, "TLS configuration " + dir_ / "user/named.conf" + ": no such file");

    const std::vector<ConfigLocation> missing_directory = {
        {dir_ / "nowhere/tls.conf", true, false}};
    EXPECT_EQ(tls::decide_for_host("a", missing_directory).error,
              "TLS configuration " + dir_ / "nowhere/tls.conf" + ": no such file");

    // A directory where the file should be is no file, required or not.
    std::filesystem::create_directories(user());
    EXPECT_EQ(tls::decide_for_host("a", both()).error,
              "TLS configuration " + user() + ": not a regular file");

    std::filesystem::remove(user());
    dir_.write("system/tls.conf", std::string(platform::CONFIG_FILE_LIMIT + 1, '#'));
    EXPECT_EQ(tls::decide_for_host("a", both()).error,
              "TLS configuration " + system() + ": larger than 1 MiB");
    // Exactly the limit is read.
    dir_.write("system/tls.conf", std::string(platform::CONFIG_FILE_LIMIT, '#'));
    EXPECT_EQ(tls::decide_for_host("a", both()).outcome, Outcome::clear);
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
        return tls::decide_for_host(host, both(), {false, true});
    };
    EXPECT_EQ(no_tls("files.example.com").error,
              "TLS configuration " + user() + ":3: this build has no TLS");
    EXPECT_EQ(no_tls("other.example.com").outcome, Outcome::clear);
    const auto no_certificates = [&](std::string_view host) {
        return tls::decide_for_host(host, both(), {true, false});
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

    const auto files = tls::decide_for_host("files.example.com", both());
    ASSERT_EQ(files.outcome, Outcome::tls) << files.error;
    EXPECT_EQ(files.settings.block.ca->resolved, dir_ / "system" + "/site-ca.pem");
    EXPECT_EQ(files.settings.ca_pem, "site CA\n");
    EXPECT_EQ(files.settings.cert_pem, "client certificate\n");
    EXPECT_EQ(files.settings.key_pem, "client key\n");

    // No ca: the system's store, and nothing read.
    const auto plain = tls::decide_for_host("plain.example.com", both());
    ASSERT_EQ(plain.outcome, Outcome::tls) << plain.error;
    EXPECT_TRUE(plain.settings.ca_pem.empty());
    EXPECT_TRUE(plain.settings.key_pem.empty());

    // The block with the missing file fails only for its own hosts, at the
    // line that names the file, and names it as it was looked for.
    const auto broken = tls::decide_for_host("broken.example.com", both());
    EXPECT_EQ(broken.outcome, Outcome::error);
    EXPECT_EQ(broken.error, "TLS configuration " + system() + ":3: ca " + dir_ / "system" +
                                "/absent.pem: no such file");

    dir_.write("user/tls.conf", "host files.example.com\n tls on\n cert .\n key key.pem\n");
    EXPECT_EQ(
        tls::decide_for_host("files.example.com", both()).error,
        "TLS configuration " + user() + ":3: cert " + dir_ / "user" + "/.: not a regular file");
}

}  // namespace
