// The Windows headers, included after the platform's own headers (several
// OS/2 code names are macros here, with the same values), and the helpers
// that the Windows sources share.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <windows.h>
#include <io.h>
// clang-format on

#include <cstdint>
#include <string>

namespace platform::windows {

// Seconds since 1970 (UTC) of a file time, and back.
std::int64_t unix_seconds(const FILETIME& time);
FILETIME file_time(std::int64_t seconds);

// The C library's errno for a system error code, for the services whose
// callers print errno.
int errno_for(DWORD error);

// A code as the system's documentation writes it: "0x" and digits hex
// digits, lower case ("0x80090326").
std::string hex_code(std::uint32_t code, int digits = 8);

// The system's handle behind a C library descriptor; INVALID_HANDLE_VALUE
// when it has none. (The library gives a handle as a number: the one cast
// from a number to a pointer, which clang-tidy's performance-no-int-to-ptr
// names, is made here.)
inline HANDLE handle_of_descriptor(int fd) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the library's handle is a number
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// The path of an open file or directory with every link resolved, in the
// long-path form (\\?\C:\...); empty when the system cannot tell.
std::string final_path(HANDLE handle);

// A Windows handle that is closed exactly once.
class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (valid()) {
            ::CloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

}  // namespace platform::windows
