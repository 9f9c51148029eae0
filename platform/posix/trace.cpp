// The wire trace's file, on POSIX.
#include "platform/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/posix/ignore_signal.h"
#include "platform/trace_detail.h"

namespace platform {
namespace {

int trace_fd = -1;
// Set by the interrupt handler once it has written the last lines.
volatile sig_atomic_t trace_ended = 0;

}  // namespace

bool detail::open_trace_file(const std::string& path, int& error) {
    constexpr int ACCESS = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(path.c_str(), ACCESS | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        (void)::fchmod(fd, 0600);  // the umask may have taken more
    } else if (errno == EEXIST) {
        fd = ::open(path.c_str(), ACCESS);
    }
    if (fd < 0) {
        error = errno;
        return false;
    }
    trace_fd = fd;
    // A trace past the file-size limit loses its lines; it must not end the run.
    detail::ignore_signal(SIGXFSZ);
    return true;
}

bool trace_active() {
    return trace_fd >= 0;
}

void trace_line(std::string_view line) {
    if (trace_fd < 0 || trace_ended != 0) {
        return;
    }
    std::string whole(line);
    whole += '\n';
    ssize_t written;
    do {
        written = ::write(trace_fd, whole.data(), whole.size());
    } while (written < 0 && errno == EINTR);
}

TraceTime trace_now() {
    timespec now{};
    (void)::clock_gettime(CLOCK_REALTIME, &now);
    return {static_cast<std::int64_t>(now.tv_sec), static_cast<std::int32_t>(now.tv_nsec / 1000)};
}

void trace_interrupted(int signal_number, const char* signal_name) {
    if (trace_fd < 0 || trace_ended != 0) {
        return;
    }
    char lines[128];
    const std::size_t length =
        detail::interrupted_lines(trace_now(), signal_number, signal_name, lines);
    const ssize_t ignored = ::write(trace_fd, lines, length);
    (void)ignored;
    trace_ended = 1;
}

void close_trace() {
    if (trace_fd >= 0) {
        ::close(trace_fd);
        trace_fd = -1;
    }
}

}  // namespace platform
