// Where the TLS configuration is looked for, and configuration files read
// whole: what every system shares.
#include "platform/config_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::ConfigAccess;
using platform::ConfigProblem;

// A named file is the only place, and it must be there; an empty name is no
// name (on Windows an empty value unsets the variable anyway).
// The file VXT_TLS_CONFIG names is the one that decides; the system's file
// stays beside it, for its requirements alone.
TEST(ConfigLocations, VxtTlsConfigNamesTheOnlyFileThatDecides) {
    testing_support::ScopedEnvironment environment;
    environment.set("VXT_TLS_CONFIG", "/srv/vxt/tls.conf");
    const auto named = platform::tls_config_locations();
    ASSERT_FALSE(named.empty());
    EXPECT_EQ(named[0].path, "/srv/vxt/tls.conf");
    EXPECT_TRUE(named[0].required);
    EXPECT_EQ(named[0].role, platform::ConfigRole::user);
    for (std::size_t i = 1; i < named.size(); ++i) {
        EXPECT_EQ(named[i].role, platform::ConfigRole::site_requirements);
        EXPECT_FALSE(named[i].required);
    }

    environment.set("VXT_TLS_CONFIG", "");
    const auto empty = platform::tls_config_locations();
    environment.unset("VXT_TLS_CONFIG");
    const auto unset = platform::tls_config_locations();
    ASSERT_EQ(empty.size(), unset.size());
    for (std::size_t i = 0; i < unset.size(); ++i) {
        EXPECT_EQ(empty[i].path, unset[i].path);
        EXPECT_FALSE(unset[i].required);
    }
}

TEST(ConfigFileRead, TheWholeTextOrWhatStoppedIt) {
    testing_support::TempDir dir;
    const std::string text = "host *\r\n tls off\n\0after a zero byte";
    dir.write("tls.conf", text);
    const auto read = platform::read_config_file(dir / "tls.conf", ConfigAccess::shared);
    EXPECT_EQ(read.problem, ConfigProblem::none);
    EXPECT_EQ(read.text, text);

    dir.write("empty.conf", "");
    EXPECT_EQ(platform::read_config_file(dir / "empty.conf", ConfigAccess::shared).problem,
              ConfigProblem::none);

    // Longer than a read's chunk, up to the limit and one byte past it.
    dir.write("limit.conf", testing_support::pattern_bytes(platform::CONFIG_FILE_LIMIT));
    const auto limit = platform::read_config_file(dir / "limit.conf", ConfigAccess::shared);
    EXPECT_EQ(limit.problem, ConfigProblem::none);
    EXPECT_EQ(limit.text, testing_support::pattern_bytes(platform::CONFIG_FILE_LIMIT));
    dir.write("over.conf", std::string(platform::CONFIG_FILE_LIMIT + 1, '#'));
    const auto over = platform::read_config_file(dir / "over.conf", ConfigAccess::shared);
    EXPECT_EQ(over.problem, ConfigProblem::too_large);
    EXPECT_TRUE(over.text.empty());

    EXPECT_EQ(platform::read_config_file(dir / "absent.conf", ConfigAccess::shared).problem,
              ConfigProblem::missing);
    EXPECT_EQ(platform::read_config_file(dir / "absent/tls.conf", ConfigAccess::shared).problem,
              ConfigProblem::missing);
    EXPECT_EQ(platform::read_config_file(dir.path().string(), ConfigAccess::shared).problem,
              ConfigProblem::not_regular);
}

}  // namespace
