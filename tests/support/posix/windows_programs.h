// Tests that hold for the Windows programs as for these: each runs twice,
// once with this build's programs and once with the Windows build's under
// Wine (skipped until the windows preset has built them). The runs' options
// say which (RunOptions::under_wine), and the assertions stay the same.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "tests/support/posix_only.h"

namespace testing_support {

enum class Programs { posix, windows_under_wine };

inline void PrintTo(Programs programs, std::ostream* out) {
    *out << (programs == Programs::posix ? "this build's" : "the Windows build's under Wine");
}

inline std::string programs_name(const ::testing::TestParamInfo<Programs>& info) {
    return info.param == Programs::posix ? "Linux" : "WindowsUnderWine";
}

// Skips the running test (call it from SetUp and look at IsSkipped) when
// its programs are the Windows ones and they are not built, or the test is
// listed as one that Wine cannot run.
inline void skip_unless_programs_can_run(Programs programs) {
    if (programs != Programs::windows_under_wine) {
        return;
    }
    if (!std::filesystem::exists(std::string(VXT_WINDOWS_BIN_DIR) + "/vxtcopy.exe")) {
        GTEST_SKIP() << "no Windows build at " << VXT_WINDOWS_BIN_DIR;
    }
    skip_if_posix_only(true);
}

}  // namespace testing_support

// Runs a fixture's tests (a ::testing::TestWithParam<Programs>) with both.
#define RUN_WITH_BOTH_BUILDS(fixture)                                                            \
    INSTANTIATE_TEST_SUITE_P(, fixture,                                                          \
                             ::testing::Values(::testing_support::Programs::posix,               \
                                               ::testing_support::Programs::windows_under_wine), \
                             ::testing_support::programs_name)
