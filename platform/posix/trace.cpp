// The wire trace's file, on POSIX.
#include "platform/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/trace_detail.h"

namespace platform {
namespace {

int trace_fd = -1;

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
    return true;
}

bool trace_active() {
    return trace_fd >= 0;
}

void trace_line(std::string_view line) {
    if (trace_fd < 0) {
        return;
    }
    std::string whole(line);
    whole += '\n';
    ssize_t written;
    do {
        written = ::write(trace_fd, whole.data(), whole.size());
    } while (written < 0 && errno == EINTR);
}

void close_trace() {
    if (trace_fd >= 0) {
        ::close(trace_fd);
        trace_fd = -1;
    }
}

}  // namespace platform
