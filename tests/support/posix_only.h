// The tests that need what only a POSIX system has. They are listed, with
// the reason, in posix_only.cpp and nowhere else; on other systems the
// fixtures skip them.
#pragma once

namespace testing_support {

// Skips the running test (call it from SetUp) when it is listed as
// POSIX-only and this system is not one.
void skip_if_posix_only();

// The same for a test that runs either this build's programs or the Windows
// build's under Wine (on POSIX): skipped when listed and the programs it
// runs are Windows ones. A parameterised test is listed by its suite and
// test names alone, without the instance's prefix or its parameter.
void skip_if_posix_only(bool runs_windows_programs);

}  // namespace testing_support
