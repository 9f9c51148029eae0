// The wire trace's file, on Windows: opened for appending only
// (FILE_APPEND_DATA), so that runs of several processes add to it without
// overwriting each other, and written in binary with LF line ends.
#include "platform/trace.h"

#include "platform/trace_detail.h"
#include "platform/windows/system.h"

namespace platform {
namespace {

HANDLE trace_handle = INVALID_HANDLE_VALUE;

}  // namespace

bool detail::open_trace_file(const std::string& path, int& error) {
    const HANDLE handle =
        ::CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = windows::errno_for(::GetLastError());
        return false;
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
    DWORD written = 0;
    (void)::WriteFile(trace_handle, whole.data(), static_cast<DWORD>(whole.size()), &written,
                      nullptr);
}

void close_trace() {
    if (trace_handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(trace_handle);
        trace_handle = INVALID_HANDLE_VALUE;
    }
}

}  // namespace platform
