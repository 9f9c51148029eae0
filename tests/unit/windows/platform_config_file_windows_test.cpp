// Configuration files on Windows: the profile's and the machine's
// application data folders, and which names are absolute there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/config_file.h"
#include "tests/support/scoped_environment.h"

namespace {

// The order of the list matters: the profile's file comes before the machine's, and neither is
// marked as required.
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

    // A folder whose variable is unset drops out of the list, and the remaining one moves up to
    // index 0. With both unset the list is empty.
    environment.unset("APPDATA");
    const auto machine = platform::tls_config_locations();
    ASSERT_EQ(machine.size(), 1u);
    EXPECT_EQ(machine[0].path, "C:\\ProgramData\\vxt\\tls.conf");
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

}  // namespace
