// Helpers shared by the Windows sources of the platform layer.
#include "platform/windows/system.h"

#include <cerrno>

namespace platform::windows {
namespace {

// 100-nanosecond steps from 1601 to 1970.
constexpr std::int64_t EPOCH_DIFFERENCE = 116444736000000000LL;
constexpr std::int64_t STEPS_PER_SECOND = 10000000LL;

}  // namespace

// Fractions of a second are dropped: 116444736015000000 steps are 1.5 seconds after the epoch and
// give 1.
std::int64_t unix_seconds(const FILETIME& time) {
    const std::int64_t steps = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    return (steps - EPOCH_DIFFERENCE) / STEPS_PER_SECOND;
}

// Second 0 gives 116444736000000000 steps. Anything before -11644473600 (the year 1601) would go
// negative and wrap in the unsigned cast.
FILETIME file_time(std::int64_t seconds) {
    const auto steps = static_cast<std::uint64_t>(seconds * STEPS_PER_SECOND + EPOCH_DIFFERENCE);
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(steps & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(steps >> 32);
    return time;
}

// Several system codes share one errno, so the exact cause is lost: a file locked by another
// process reads as EACCES, like a refused permission.
int errno_for(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS:
            return 0;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_PATHNAME:
            return ENOENT;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        // An unlisted code must still read as a failure, so it cannot fall through to 0.
        default:
            return EIO;
    }
}

// Pads with zeros and drops higher digits: code 0x1f with 4 digits gives "0x001f". digits must not
// exceed 8, as a shift of 32 or more is undefined here.
std::string hex_code(std::uint32_t code, int digits) {
    constexpr char DIGITS[] = "0123456789abcdef";
    std::string text = "0x";
    for (int at = digits - 1; at >= 0; --at) {
        text += DIGITS[(code >> (4 * at)) & 0xf];
    }
    return text;
}

std::string final_path(HANDLE handle) {
    std::string path(MAX_PATH * 4, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length =
            ::GetFinalPathNameByHandleA(handle, path.data(), static_cast<DWORD>(path.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) {
            break;
        }
        // On success the length leaves out the terminating zero; when the buffer is too small it
        // is the size needed. Only a length below the buffer's size therefore means that the path
        // was written.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length + 1);  // the size it needs, with its zero
    }
    return {};
}

}  // namespace platform::windows
