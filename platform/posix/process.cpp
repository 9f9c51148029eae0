// Process exit and output on POSIX.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/ignore_signal.h"

namespace platform {

bool start_process() {
    for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
        if (::fcntl(standard, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free number: the one just found closed.
        if (::open("/dev/null", O_RDONLY | O_NOCTTY) != standard) {
            return false;
        }
    }
    detail::ignore_signal(SIGPIPE);
    return true;
}

unsigned long process_id() {
    return static_cast<unsigned long>(::getpid());
}

bool exit_status_holds_full_code() {
    return false;
}

void print_each_line_at_once(std::FILE* stream) {
    std::setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
}

}  // namespace platform
