// v.cfg as something other than a regular file, which only a POSIX system
// makes with a plain call.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/peer/identity.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"

namespace {

// Anything but a regular file counts as no file: it can neither hold the
// open (a FIFO with no writer) nor the read (a link to an endless device).
TEST(ConfigFilePosix, OnlyARegularFileIsRead) {
    testing_support::TempDir dir;
    testing_support::set_environment("VCFGPATH", dir.path().string().c_str());
    const std::string config_path = peer::locate_config_file("");
    ASSERT_EQ(::mkfifo((dir / "v.cfg").c_str(), 0600), 0);
    EXPECT_EQ(peer::load_user_name(config_path), "V_AIX_user_name");
    std::filesystem::remove(dir / "v.cfg");
    std::filesystem::create_symlink("/dev/zero", dir / "v.cfg");
    EXPECT_EQ(peer::load_user_name(config_path), "V_AIX_user_name");
    testing_support::unset_environment("VCFGPATH");
}

}  // namespace
