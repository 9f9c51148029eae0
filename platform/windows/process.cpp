// Process exit and output on Windows.
#include "platform/process.h"

namespace platform {

bool exit_status_holds_full_code() {
    return true;
}

void print_each_line_at_once(std::FILE* stream) {
    // The C runtime here has no line buffering (it takes _IOLBF as full
    // buffering): without a buffer, every print, line or dot, leaves at once.
    std::setvbuf(stream, nullptr, _IONBF, 0);
}

}  // namespace platform
