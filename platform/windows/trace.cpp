// The wire trace's file, on Windows: opened for appending only
// (FILE_APPEND_DATA), so that runs of several processes add to it without
// overwriting each other, and written in binary with LF line ends.
#include "platform/trace.h"

#include <cerrno>
#include <mutex>

#include "platform/detail/trace_detail.h"
#include "platform/windows/system.h"

namespace platform {
namespace {

HANDLE trace_handle = INVALID_HANDLE_VALUE;
// The interrupt handler runs on a thread of its own: it takes this lock, so
// that its lines follow whole lines, and no line follows its own.
std::mutex trace_lock;
bool trace_ended = false;

void write_locked(std::string_view text) {
    DWORD written = 0;
    (void)::WriteFile(trace_handle, text.data(), static_cast<DWORD>(text.size()), &written,
                      nullptr);
}

}  // namespace

bool detail::open_trace_file(const std::string& path, int& error) {
    // A link (any reparse point) is opened as itself, and then refused: a
    // link planted where the trace goes must not lead it elsewhere.
    const HANDLE handle = ::CreateFileA(
        path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = windows::errno_for(::GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileType(handle) == FILE_TYPE_DISK) {
        const bool known = ::GetFileInformationByHandle(handle, &information) != 0;
        if (!known || (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            error = known ? ELOOP : windows::errno_for(::GetLastError());
            ::CloseHandle(handle);
            return false;
        }
    }
    trace_handle = handle;
    return true;
}

bool trace_active() {
    return trace_handle != INVALID_HANDLE_VALUE;
}

void trace_line(std::string_view line) {
    if (trace_handle == INVALID_HANDLE_VALUE) {
        return;
    }
    std::string whole(line);
    whole += '\n';
    const std::lock_guard one_line_at_a_time(trace_lock);
    if (!trace_ended) {
        write_locked(whole);
    }
}

TraceTime trace_now() {
    FILETIME now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    // 100-nanosecond steps since 1601.
    constexpr std::uint64_t STEPS_TO_1970 = 116444736000000000ULL;
    const std::uint64_t steps =
        ((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) -
        STEPS_TO_1970;
    return {static_cast<std::int64_t>(steps / 10000000),
            static_cast<std::int32_t>(steps % 10000000 / 10)};
}

void trace_interrupted(int signal_number, const char* signal_name) {
    if (trace_handle == INVALID_HANDLE_VALUE) {
        return;
    }
    char lines[128];
    const std::size_t length =
        detail::interrupted_lines(trace_now(), signal_number, signal_name, lines);
    const std::lock_guard after_whole_lines(trace_lock);
    if (!trace_ended) {
        write_locked(std::string_view(lines, length));
        trace_ended = true;
    }
}

void close_trace() {
    if (trace_handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(trace_handle);
        trace_handle = INVALID_HANDLE_VALUE;
    }
}

}  // namespace platform
