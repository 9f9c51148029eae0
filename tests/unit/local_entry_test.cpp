#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/common/local_entry.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class LocalEntry : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root_ / "tmp");
        std::ofstream(root_ / "file.txt") << "data";
    }
    std::string path(const std::string& name) const { return (root_ / name).string(); }
    testing_support::TempDir dir_;
    fs::path root_ = dir_.path();
};

TEST_F(LocalEntry, FindFileTakesTrailingSeparatorsAndWildcards) {
    platform::FILEFINDBUF3 entry;
    ASSERT_EQ(common::find_local_entry(path("tmp") + "\\", entry), 0);
    EXPECT_TRUE(entry.attrFile & platform::FILE_DIRECTORY);
    ASSERT_EQ(common::find_local_entry(path("*.txt"), entry), 0);
    EXPECT_EQ(entry.cbFile, 4u);
    EXPECT_NE(common::find_local_entry(path("missing"), entry), 0);
}

}  // namespace
