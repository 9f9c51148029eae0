// The wire trace's file, on POSIX.
#include "platform/trace.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/detail/trace_detail.h"

namespace platform {
namespace {

int trace_fd = -1;
// Set by the interrupt handler once it has written the last lines.
volatile sig_atomic_t trace_ended = 0;

// Writes the line whole, or drops it. A write past the file-size limit
// raises SIGXFSZ, which must not end a run the trace would not have ended,
// nor be ignored for the whole process (its own writes still meet the
// limit as they would untraced): it is held around the write, and the one
// the write raised is taken before it is let go.
void write_line(const std::string& whole) {
    sigset_t file_size_limit;
    sigemptyset(&file_size_limit);
    sigaddset(&file_size_limit, SIGXFSZ);
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &file_size_limit, &before);
    sigset_t pending;
    const bool pending_before = ::sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1;
    ssize_t written;
    do {
        written = ::write(trace_fd, whole.data(), whole.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0 && errno == EFBIG && !pending_before) {
        const timespec no_wait{};
        int taken;
        do {
            taken = ::sigtimedwait(&file_size_limit, nullptr, &no_wait);
        } while (taken < 0 && errno == EINTR);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

constexpr int TRACE_ACCESS = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// True for what only the caller can read back or redirect: a regular file or
// a FIFO of the caller's own that no one else may write and that has no other
// name, or the caller's own terminal. What another user made, in a shared
// directory, could be theirs to read the trace from; a second name could be
// their hard link to a file of the caller's, which the trace must not grow.
bool is_callers_own(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return false;
    }
    const bool owned = status.st_uid == ::geteuid();
    if (S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode)) {
        return owned && (status.st_mode & 022) == 0 && status.st_nlink == 1;
    }
    return owned && S_ISCHR(status.st_mode);
}

// The trace's descriptor, or -1 with errno set. The literal /dev/stderr is
// standard error; any other path is a new private file, or an existing one
// reached without following a link (ELOOP) and judged on its descriptor (EPERM).
int open_trace_descriptor(const std::string& path) {
    if (path == "/dev/stderr") {
        return ::open(path.c_str(), TRACE_ACCESS);
    }
    constexpr int ACCESS = TRACE_ACCESS | O_NOFOLLOW;
    int fd = ::open(path.c_str(), ACCESS | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        (void)::fchmod(fd, 0600);  // the umask may have taken more
        return fd;
    }
    if (errno != EEXIST) {
        return -1;
    }
    fd = ::open(path.c_str(), ACCESS);
    if (fd >= 0 && !is_callers_own(fd)) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

}  // namespace

bool detail::open_trace_file(const std::string& path, int& error) {
    const int fd = open_trace_descriptor(path);
    if (fd < 0) {
        error = errno;
        return false;
    }
    trace_fd = fd;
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
    write_line(whole);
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
