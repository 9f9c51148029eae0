#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "commands/vxtcopy/local_files.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class VxtcopyLocalFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root_ / "tmp");
        std::ofstream(root_ / "file.txt") << "data";
    }
    std::string path(const std::string& name) const { return (root_ / name).string(); }
    testing_support::TempDir dir_;
    fs::path root_ = dir_.path();
};

TEST_F(VxtcopyLocalFiles, DeleteFileHandlesMissingDirectoriesAndReadOnlyFiles) {
    EXPECT_EQ(vxtcopy::delete_file(path("missing")), platform::ERROR_FILE_NOT_FOUND);

    EXPECT_EQ(vxtcopy::delete_file(path("tmp")), 0);
    EXPECT_TRUE(fs::is_directory(path("tmp")));

    fs::permissions(path("file.txt"), fs::perms::owner_read);
    EXPECT_EQ(vxtcopy::delete_file(path("file.txt")), 0);
    EXPECT_FALSE(fs::exists(path("file.txt")));
}

}  // namespace
