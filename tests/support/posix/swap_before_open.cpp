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

bool takes_mode(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (takes_mode(flags)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    swap_if_named(path);
    if (refused_as_unnamed(flags)) {
        return -1;
    }
    static const auto real = next<OpenFunction>("open");
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (takes_mode(flags)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    swap_if_named(path);
    if (refused_as_unnamed(flags)) {
        return -1;
    }
    static const auto real = next<OpenFunction>("open64");
    return real(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (takes_mode(flags)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    swap_if_named(path);
    if (refused_as_unnamed(flags)) {
        return -1;
    }
    static const auto real = next<OpenAtFunction>("openat");
    return real(directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (takes_mode(flags)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    swap_if_named(path);
    if (refused_as_unnamed(flags)) {
        return -1;
    }
    static const auto real = next<OpenAtFunction>("openat64");
    return real(directory, path, flags, mode);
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
