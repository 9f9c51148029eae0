#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/vxt_fixture.h"

namespace fs = std::filesystem;

namespace testing_support {
namespace {

class TestServer : public VxtServerTest {
  protected:
    void SetUp() override {
        fs::create_directories(dir_.path() / "root/docs");
        fs::create_directories(dir_.path() / "outside");
        fs::create_directories(dir_.path() / "local");
        fs::create_directories(dir_.path() / "inbox");
        dir_.write("root/docs/a.txt", "served text");
        dir_.write("outside/secret.txt", "secret");
        fs::create_symlink(dir_.path() / "outside/secret.txt", dir_.path() / "root/link.txt");
        fs::create_directory_symlink(dir_.path() / "outside", dir_.path() / "root/out");
        server_ = std::make_unique<BackgroundProgram>(
            "testserver", std::vector<std::string>{"--address", address_, "--root", dir_ / "root",
                                                   "--inbox", dir_ / "inbox", "--quiet"});
        ASSERT_TRUE(server_->wait_until_listening(address_, 1235));
    }
    ProgramResult vxtcopy(const std::string& first, const std::string& second) {
        RunOptions options;
        options.working_directory = dir_ / "local";
        return run_program("vxtcopy", {first, second}, options);
    }
    std::string url(const std::string& path) const { return "vxt://" + address_ + "/" + path; }

    TempDir dir_;
    std::unique_ptr<BackgroundProgram> server_;
};

TEST_F(TestServer, ServesDownloadsAndUploadsAndListsThem) {
    ProgramResult result = vxtcopy(url("docs/a.txt"), "");
    EXPECT_EQ(result.exit_status, 0) << result.out;
    EXPECT_EQ(dir_.read("local/a.txt"), "served text");

    dir_.write("local/up.txt", "uploaded");
    result = vxtcopy("up.txt", url("docs/up.txt"));
    EXPECT_EQ(result.exit_status, 0) << result.out;
    EXPECT_TRUE(eventually([&] { return dir_.read("root/docs/up.txt") == "uploaded"; }));

    result = run_program("vxtquery", {address_});
    EXPECT_NE(result.out.find("OUT docs/a.txt 11 bytes"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("IN  docs/up.txt 8 bytes"), std::string::npos) << result.out;
    EXPECT_EQ(result.exit_status, 0);
}

TEST_F(TestServer, NeverLeavesItsRoot) {
    for (const std::string path : {"../outside/secret.txt", "/etc/hostname", "link.txt",
                                   "out/secret.txt", "docs/../../outside/secret.txt"}) {
        SCOPED_TRACE(path);
        const ProgramResult result = vxtcopy(url(path), "got.txt");
        EXPECT_EQ(result.exit_status, 665 & 0xFF) << result.out;
        EXPECT_FALSE(fs::exists(dir_ / "local/got.txt"));
    }
    dir_.write("local/evil.txt", "evil");
    for (const std::string path :
         {"../outside/evil.txt", "out/evil.txt", "/tmp/evil.txt", "link.txt"}) {
        SCOPED_TRACE(path);
        const ProgramResult result = vxtcopy("evil.txt", url(path));
        EXPECT_EQ(result.exit_status, 665 & 0xFF) << result.out;
    }
    EXPECT_FALSE(fs::exists(dir_ / "outside/evil.txt"));
    EXPECT_EQ(dir_.read("outside/secret.txt"), "secret");
}

TEST_F(TestServer, MissingFilesAndUnknownCommands) {
    const ProgramResult result = vxtcopy(url("docs/none.txt"), "none.txt");
    EXPECT_EQ(result.exit_status, 2) << result.out;
    EXPECT_FALSE(fs::exists(dir_ / "local/none.txt"));
}

TEST_F(TestServer, FileOffersLandInTheInboxUnderTheirLastName) {
    fs::create_directories(dir_.path() / "local/sub");
    dir_.write("local/sub/offer.txt", "offered");
    RunOptions options;
    options.working_directory = dir_ / "local";
    options.env["VCFGPATH"] = dir_ / "local";
    ProgramResult result = run_program("vsend", {"sub/../sub/offer.txt", "-h" + address_}, options);
    EXPECT_EQ(result.exit_status, 0) << result.out;
    EXPECT_TRUE(eventually([&] { return dir_.read("inbox/offer.txt") == "offered"; }));
    EXPECT_FALSE(fs::exists(dir_ / "root/offer.txt"));

    result = run_program("vmsg", {address_, "hello", "there"}, options);
    EXPECT_EQ(result.exit_status, 0) << result.out;
}

}  // namespace
}  // namespace testing_support
