// Opening paths beneath a directory: the kernel's resolver and the walk that
// stands in for it where the kernel has none.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/posix/beneath_detail.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::detail::Resolver;

// Both resolvers get the same paths under one directory descriptor. They agree on what leaves the
// directory, and differ on links and ".." that stay inside it.
TEST(OpenBeneath, LinksAndDotsThatLeaveTheDirectoryAreRefused) {
    testing_support::TempDir dir;
    fs::create_directories(dir.path() / "root/docs");
    fs::create_directories(dir.path() / "outside");
    dir.write("root/docs/a.txt", "a");
    dir.write("outside/secret.txt", "secret");
    // A relative target is resolved from the link's own directory, so this one stays beneath root.
    // The next one reaches the same file by an absolute name, which restarts at "/" and so counts
    // as leaving, even though it ends inside.
    fs::create_symlink("docs/a.txt", dir.path() / "root/relative");
    fs::create_symlink(dir.path() / "root/docs/a.txt", dir.path() / "root/absolute");
    fs::create_symlink("../outside/secret.txt", dir.path() / "root/out");
    fs::create_directory_symlink("../outside", dir.path() / "root/outdir");
    fs::create_symlink("/proc/self/root/etc/hostname", dir.path() / "root/magic");
    // O_PATH gives a descriptor that marks a place in the tree and cannot be read from, which is
    // enough for a starting point.
    const int root = ::open((dir / "root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);

    struct Case {
        const char* path;
        int kernel;  // 0: opened; else the errno
        // Same encoding as kernel: 0 for opened, else the errno.
        int walk;
    };
    const Case cases[] = {
        {"docs/a.txt", 0, 0},
        {"./docs//a.txt", 0, 0},
        {"relative", 0, EXDEV},  // beneath, but the walk follows no link
        {"absolute", EXDEV, EXDEV},
        {"out", EXDEV, EXDEV},
        {"outdir/secret.txt", EXDEV, EXDEV},
        {"magic", EXDEV, EXDEV},
        {"../outside/secret.txt", EXDEV, EXDEV},
        {"docs/../docs/a.txt", 0, EXDEV},  // the walk refuses any ".."
        {"docs/none.txt", ENOENT, ENOENT},
        {"none/a.txt", ENOENT, ENOENT},
        {"docs/a.txt/x", ENOTDIR, ENOTDIR},
    };
    for (const Case& c : cases) {
        for (const Resolver resolver : {Resolver::kernel, Resolver::walk}) {
            const int expected = resolver == Resolver::kernel ? c.kernel : c.walk;
            SCOPED_TRACE(std::string(c.path) +
                         (resolver == Resolver::kernel ? " kernel" : " walk"));
            // Cleared so that an errno left by the previous case cannot pass for this one's.
            errno = 0;
            const int fd = platform::detail::open_beneath(root, c.path, O_RDONLY, resolver);
            if (expected == 0) {
                EXPECT_GE(fd, 0) << errno;
            } else {
                EXPECT_EQ(fd, -1);
                EXPECT_EQ(errno, expected);
            }
            // Tests fd, not expected, so a path that opened against expectation is closed too.
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    ::close(root);
}

}  // namespace
