// Opening a path beneath a directory on POSIX; shared by the platform's
// sources and its tests, and by nothing else.
#pragma once

#include <string>

namespace platform::detail {

enum class Resolver {
    kernel,  // the kernel resolves beneath the directory; the walk where it cannot
    walk,    // one component at a time, no link followed
};

// A descriptor for relative (slashes only) opened with flags beneath the
// directory descriptor root; -1 with errno set on failure, EXDEV when the
// path leads out. The kernel follows links that stay beneath root; the walk
// follows none, and refuses each one with EXDEV.
int open_beneath(int root, const std::string& relative, int flags, Resolver resolver);

}  // namespace platform::detail
