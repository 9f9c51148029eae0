/*
 * Checks that deleting a local file reports a missing name as an error, returns 0 for a directory
 * yet leaves it in place, and removes a file whose owner may only read it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "commands/vxtcopy/local_files.h"
#include "platform/files.h"
#include "tests/support/small_tree.h"

namespace fs = std::filesystem;

namespace {

using VxtcopyLocalFiles = testing_support::SmallTree;

TEST_F(VxtcopyLocalFiles, DeleteFileHandlesMissingDirectoriesAndReadOnlyFiles) {
    EXPECT_EQ(vxtcopy::delete_file(path("missing")), platform::ERROR_FILE_NOT_FOUND);

    EXPECT_EQ(vxtcopy::delete_file(path("tmp")), 0);
    EXPECT_TRUE(fs::is_directory(path("tmp")));

    fs::permissions(path("file.txt"), fs::perms::owner_read);
    EXPECT_EQ(vxtcopy::delete_file(path("file.txt")), 0);
    EXPECT_FALSE(fs::exists(path("file.txt")));
}

}  // namespace
