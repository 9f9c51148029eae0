// Directories held open, and paths opened beneath them, on POSIX.
#include "platform/directory.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/posix/beneath_detail.h"

namespace platform {
namespace detail {
namespace {

// Concurrent renames anywhere make the kernel give up with EAGAIN; a few
// more tries get through unless someone renames without pause.
constexpr int KERNEL_ATTEMPTS = 64;

// Opens paths beneath a held directory descriptor, so that a lookup starts from that directory
// even if its name has since been given to another. open_beneath asks the kernel first and turns
// to the walk, which opens each component from the descriptor of the one before, only where the
// openat2 call itself is unavailable. The functions that return a Directory keep path, descriptor
// and errno together, with error 0 when the descriptor is valid.
int open_by_kernel(int root, const std::string& relative, int flags) {
#ifdef SYS_openat2
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const char* path = relative.empty() ? "." : relative.c_str();
    for (int attempt = 0; attempt < KERNEL_ATTEMPTS; ++attempt) {
        const long fd = ::syscall(SYS_openat2, root, path, &how, sizeof how);
        if (fd >= 0) {
            return static_cast<int>(fd);
        }
        // A signal or a rename race is worth another try; other errors are final. After the last
        // try errno still holds EAGAIN or EINTR, which open_beneath returns as a failure without
        // walking.
        if (errno != EAGAIN && errno != EINTR) {
            break;
        }
    }
    return -1;
#else
    errno = ENOSYS;
    return -1;
#endif
}

// "a//./b/" gives a and b, and an empty path gives none; ".." is kept, so that the walk can refuse
// it.
std::vector<std::string> components(const std::string& relative) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        std::string part = relative.substr(start, end - start);
        if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    return parts;
}

bool is_link(int directory, const std::string& name) {
    struct stat st;
    return ::fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

int open_by_walk(int root, const std::string& relative, int flags) {
    std::vector<std::string> parts = components(relative);
    if (parts.empty()) {
        parts.emplace_back(".");  // the root itself
    }
    Fd current;
    int at = root;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        // Refused even where it would stay beneath the root, as in "a/../b": the walk keeps no
        // descriptor to go back to.
        if (part == "..") {
            errno = EXDEV;
            return -1;
        }
        const bool last = i + 1 == parts.size();
        // O_PATH needs no read permission, so a directory that may be searched but not listed can
        // still be passed; the caller's flags apply to the last component alone.
        const int part_flags = last ? flags : O_PATH | O_DIRECTORY;
        Fd next(::openat(at, part.c_str(), part_flags | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (!next.valid()) {
            // is_link makes a system call that may change errno, so the error of openat is saved
            // first.
            const int error = errno;
            errno = is_link(at, part) ? EXDEV : error;
            return -1;
        }
        // With O_PATH, O_NOFOLLOW opens a link itself instead of failing.
        if (::fstat(next.get(), &st) != 0 || S_ISLNK(st.st_mode)) {
            errno = EXDEV;
            return -1;
        }
        current = std::move(next);
        at = current.get();
    }
    return current.release();
}

}  // namespace

int open_beneath(int root, const std::string& relative, int flags, Resolver resolver) {
    if (resolver == Resolver::kernel) {
        const int fd = open_by_kernel(root, relative, flags);
        // ENOSYS: an older kernel; EPERM: a filter that forbids the call.
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) {
            return fd;
        }
    }
    return open_by_walk(root, relative, flags);
}

}  // namespace detail

Directory open_directory(std::string_view path) {
    Directory directory;
    directory.path = native_path(path);
    directory.fd = Fd(::open(directory.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    directory.error = directory.fd.valid() ? 0 : errno;
    return directory;
}

Directory open_directory_beneath(const Directory& root, std::string_view relative) {
    Directory directory;
    const std::string native = native_path(relative);
    directory.path = native.empty() ? root.path : root.path + "/" + native;
    directory.fd = Fd(detail::open_beneath(root.fd.get(), native, O_PATH | O_DIRECTORY,
                                           detail::Resolver::kernel));
    directory.error = directory.fd.valid() ? 0 : errno;
    return directory;
}

// Judged without following a link, so a link counts as other than a file even when it leads to
// one; a name that is not there gives false.
bool names_other_than_file(const Directory& directory, std::string_view name) {
    struct stat st;
    return ::fstatat(directory.fd.get(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) ==
               0 &&
           !S_ISREG(st.st_mode);
}

}  // namespace platform
