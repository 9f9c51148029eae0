/*
 * Checks against a small tree on disk that a local lookup returns 0 and fills the entry for a name
 * with a trailing backslash or a wildcard.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/common/local_entry.h"
#include "platform/files.h"
#include "tests/support/small_tree.h"

namespace {

using LocalEntry = testing_support::SmallTree;

TEST_F(LocalEntry, FindFileTakesTrailingSeparatorsAndWildcards) {
    platform::FILEFINDBUF3 entry;
    ASSERT_EQ(common::find_local_entry(path("tmp") + "\\", entry), 0);
    EXPECT_TRUE(entry.attrFile & platform::FILE_DIRECTORY);
    ASSERT_EQ(common::find_local_entry(path("*.txt"), entry), 0);
    EXPECT_EQ(entry.cbFile, 4u);
    EXPECT_NE(common::find_local_entry(path("missing"), entry), 0);
}

}  // namespace
