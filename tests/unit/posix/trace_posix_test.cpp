// The trace file: created private, appended to, and never able to hold or
// fail the run when it cannot be opened.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/trace.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"

namespace {

// Sets VXT_TRACE only around the one call, so a path from one case cannot leak into the next or
// into a later bare open_trace().
platform::TraceOpen open_at(const std::string& path) {
    testing_support::set_environment("VXT_TRACE", path.c_str());
    platform::TraceOpen opened = platform::open_trace();
    testing_support::unset_environment("VXT_TRACE");
    return opened;
}

TEST(TracePosix, NewFileIsPrivateAndRunsAppend) {
    testing_support::TempDir dir;
    // With the mask at zero, the 0600 checked below can come only from the mode requested at
    // creation. Under a common mask such as 077 a file requested as 0666 would pass as well.
    const mode_t old_mask = ::umask(0);
    ASSERT_TRUE(open_at(dir / "trace").open);
    ::umask(old_mask);
    platform::trace_line("first run");
    platform::close_trace();
    struct stat st;
    ASSERT_EQ(::stat((dir / "trace").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The same path again: the first run's line must survive the second open.
    ASSERT_TRUE(open_at(dir / "trace").open);
    platform::trace_line("second run");
    platform::close_trace();
    EXPECT_EQ(dir.read("trace"), "first run\nsecond run\n");
}

TEST(TracePosix, UnsetEmptyOrUnopenableMeansNoTrace) {
    testing_support::TempDir dir;
    testing_support::unset_environment("VXT_TRACE");
    EXPECT_FALSE(platform::open_trace().wanted);
    EXPECT_FALSE(open_at("").wanted);
    EXPECT_FALSE(platform::trace_active());

    ASSERT_TRUE(testing_support::make_fifo(dir / "fifo"));
    // Each row fails for its own reason, and the error must be the system's own number.
    const struct {
        std::string path;
        int error;
    } unopenable[] = {
        {dir.path().string(), EISDIR},
        {dir / "missing/trace", ENOENT},
        {dir / "fifo", ENXIO},  // no reader: refused at once, not waited for
    };
    for (const auto& c : unopenable) {
        SCOPED_TRACE(c.path);
        const platform::TraceOpen opened = open_at(c.path);
        EXPECT_TRUE(opened.wanted);
        EXPECT_FALSE(opened.open);
        EXPECT_EQ(opened.error, c.error);
        EXPECT_FALSE(platform::trace_active());
        // With no trace open, a line must be dropped without blocking or crashing; callers need
        // not ask first.
        platform::trace_line("goes nowhere");
    }
}

}  // namespace
