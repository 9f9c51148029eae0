// Process exit and output on POSIX.
#include "platform/process.h"

namespace platform {

bool exit_status_holds_full_code() {
    return false;
}

void print_each_line_at_once(std::FILE* stream) {
    std::setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
}

}  // namespace platform
