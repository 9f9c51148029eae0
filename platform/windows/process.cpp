// Process exit and output on Windows.
#include "platform/process.h"

#include <fcntl.h>
#include <io.h>

#include <cstdint>

#include "platform/windows/system.h"

namespace platform {

bool start_process() {
    for (int standard = 0; standard <= 2; ++standard) {
        // -1: not open; -2: the runtime found no handle for it at start.
        const std::intptr_t handle = ::_get_osfhandle(standard);
        if (handle != -1 && handle != -2) {
            continue;
        }
        const int null_device = ::_open("NUL", _O_RDONLY | _O_BINARY | _O_NOINHERIT);
        if (null_device < 0) {
            return false;
        }
        const bool placed = null_device == standard || ::_dup2(null_device, standard) == 0;
        if (null_device != standard) {
            ::_close(null_device);
        }
        if (!placed) {
            return false;
        }
    }
    // There is no SIGPIPE here: a write to a closed pipe fails.
    return true;
}

unsigned long process_id() {
    return ::GetCurrentProcessId();
}

bool exit_status_holds_full_code() {
    return true;
}

void print_each_line_at_once(std::FILE* stream) {
    // The C runtime here has no line buffering (it takes _IOLBF as full
    // buffering): without a buffer, every print, line or dot, leaves at once.
    std::setvbuf(stream, nullptr, _IONBF, 0);
}

}  // namespace platform
