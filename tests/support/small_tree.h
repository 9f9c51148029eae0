// A fixture for tests of local file look-ups: a temporary directory that
// holds a directory "tmp" and a four-byte "file.txt".
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace testing_support {

class SmallTree : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(root_ / "tmp");
        std::ofstream(root_ / "file.txt") << "data";
    }
    std::string path(const std::string& name) const { return (root_ / name).string(); }

  private:
    TempDir dir_;
    std::filesystem::path root_ = dir_.path();
};

}  // namespace testing_support
