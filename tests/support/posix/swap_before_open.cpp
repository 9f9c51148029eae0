// A library preloaded into a program under test: just before the program
// first opens the path named by VXT_SWAP_PATH, the entry named by
// VXT_SWAP_WITH is renamed over it, as another user who may write that
// directory would do at the worst moment, after every check by name.
// With VXT_NO_UNNAMED_FILES set, it also refuses every O_TMPFILE open with
// EOPNOTSUPP, as a file system without unnamed files does.
//
// Built without fortification: it defines the functions the fortified
// headers would wrap.
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void swap_if_named(const char* path) {
    static bool swapped = false;
    const char* target = std::getenv("VXT_SWAP_PATH");
    const char* replacement = std::getenv("VXT_SWAP_WITH");
    if (!swapped && target != nullptr && replacement != nullptr && path != nullptr &&
        std::strcmp(path, target) == 0) {
        swapped = true;
        if (std::rename(replacement, target) != 0) {
            std::perror("swap_before_open");
        }
    }
}

bool refused_as_unnamed(int flags) {
    if ((flags & O_TMPFILE) != O_TMPFILE || std::getenv("VXT_NO_UNNAMED_FILES") == nullptr) {
        return false;
    }
    errno = EOPNOTSUPP;
    return true;
}

// The mode argument, which the caller passes only with these flags.
mode_t mode_argument(int flags, va_list arguments) {
    const bool has_mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return has_mode ? va_arg(arguments, mode_t) : 0;
}

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// What every open does here before the real one: the swap, and false (errno
// set) when the open is to fail as refused.
bool may_open(const char* path, int flags) {
    swap_if_named(path);
    return !refused_as_unnamed(flags);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    static const auto real = next<OpenFunction>("open");
    return may_open(path, flags) ? real(path, flags, mode) : -1;
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    static const auto real = next<OpenFunction>("open64");
    return may_open(path, flags) ? real(path, flags, mode) : -1;
}

int openat(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    static const auto real = next<OpenAtFunction>("openat");
    return may_open(path, flags) ? real(directory, path, flags, mode) : -1;
}

int openat64(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    static const auto real = next<OpenAtFunction>("openat64");
    return may_open(path, flags) ? real(directory, path, flags, mode) : -1;
}

// What fortified callers call when the flags are not known at compile time.
int __open_2(const char* path, int flags) {
    return open(path, flags);
}

int __open64_2(const char* path, int flags) {
    return open64(path, flags);
}

int __openat_2(int directory, const char* path, int flags) {
    return openat(directory, path, flags);
}

int __openat64_2(int directory, const char* path, int flags) {
    return openat64(directory, path, flags);
}

}  // extern "C"
