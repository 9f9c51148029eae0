// The tests that need what only a POSIX system has. They are listed, with
// the reason, in posix_only.cpp and nowhere else; on other systems the
// fixtures skip them.
#pragma once

namespace testing_support {

// Skips the running test (call it from SetUp) when it is listed as
// POSIX-only and this system is not one.
void skip_if_posix_only();

}  // namespace testing_support
