// Private files rewritten whole under a lock, and secrets read without echo.
#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/password_hash.h"

namespace platform {
namespace {

// Replaces a file's whole content in one step and reads secrets a line at a time. A caller that
// reads, changes and rewrites a file holds the lock from lock_beside across all three, since
// replace_private_file takes no lock itself. The replacement is written to a temporary file beside
// the target and renamed over it, so a reader finds either the old text or the new. Both secret
// readers share read_line, and the terminal one turns echo off around it. Failures come back as
// text built from the step, the path and the errno value.
std::string failed(std::string_view step, std::string_view path, int error) {
    std::string text(step);
    text.append(" ").append(path).append(": ").append(std::strerror(error));
    return text;
}

// "/etc/users" gives "/etc", "/users" gives "/" and a bare "users" gives ".", so the result can
// always be opened as a directory.
std::string directory_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return ".";
    }
    return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

// A write may take only part of the text, so what was taken is cut off the front and the rest is
// tried again.
bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Reads one line from fd, a byte at a time so that nothing past the line
// is taken from a shared input; the newline (and a carriage return before
// it) taken off. None at the end of input before any byte.
std::optional<std::string> read_line(int fd) {
    std::string line;
    line.reserve(1024);  // no copy left behind by a growth, for most lines
    while (true) {
        char c = 0;
        const ssize_t count = ::read(fd, &c, 1);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // An empty line is not the end of input: "\n" alone gives an empty string, not none.
        if (count < 0 || (count == 0 && line.empty())) {
            wipe_secret(line);
            return std::nullopt;
        }
        // Input that ends without a newline still gives its last line.
        if (count == 0 || c == '\n') {
            break;
        }
        line += c;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

}  // namespace

// The lock is on a separate file because replace_private_file renames a new file over path: a lock
// on path itself would stay with the replaced file, and a later opener would lock another one.
FileLock lock_beside(std::string_view path) {
    const std::string name = std::string(path) + ".lock";
    Fd fd(::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) {
        return {{}, failed("cannot open the lock", name, errno)};
    }
    // Waits until the present holder lets go; a signal that interrupts the wait only starts it
    // again.
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return {{}, failed("cannot lock", name, errno)};
        }
    }
    return {std::move(fd), {}};
}

std::string replace_private_file(std::string_view path, std::string_view text) {
    const std::string target(path);
    struct stat old;
    const bool exists = ::stat(target.c_str(), &old) == 0;
    // A missing target is no error: the file is then created, with no earlier owner to keep.
    if (!exists && errno != ENOENT) {
        return failed("cannot look at", target, errno);
    }
    // In the target's own directory, as rename cannot move a file across file systems.
    std::string temporary = target + ".XXXXXX";
    // mkostemp writes the chosen name over the X's, so it needs a writable, null-terminated
    // buffer.
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    // mkstemp makes it 0600 whatever the umask.
    Fd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd.valid()) {
        return failed("cannot create a file beside", target, errno);
    }
    temporary.assign(name.data());
    std::string error;
    // The first step to fail skips the rest. The flush comes before the rename, so that after a
    // crash the target's name does not lead to text that never reached the disk.
    if (!write_all(fd.get(), text)) {
        error = failed("cannot write", temporary, errno);
    } else if (exists && ::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
        error = failed("cannot keep the owner of", target, errno);
    } else if (::fchmod(fd.get(), 0600) != 0) {
        error = failed("cannot set the mode of", temporary, errno);
    } else if (::fsync(fd.get()) != 0) {
        error = failed("cannot flush", temporary, errno);
    } else if (::rename(temporary.c_str(), target.c_str()) != 0) {
        error = failed("cannot rename into", target, errno);
    }
    if (!error.empty()) {
        ::unlink(temporary.c_str());
        return error;
    }
    // The rename is on disk only once its directory is.
    const std::string directory = directory_of(target);
    const Fd holder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!holder.valid() || ::fsync(holder.get()) != 0) {
        // The new text already stands under the target's name here, so this error does not mean
        // that the old one was kept.
        return failed("cannot flush", directory, errno);
    }
    return {};
}

SecretLine read_secret_from_terminal(std::string_view prompt) {
    const Fd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!tty.valid()) {
        return {std::nullopt, failed("cannot open", "/dev/tty", errno)};
    }
    struct termios saved;
    if (::tcgetattr(tty.get(), &saved) != 0) {
        return {std::nullopt, failed("cannot read the settings of", "/dev/tty", errno)};
    }
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // The newline is still echoed, so later output starts on a fresh line though the secret stays
    // unseen.
    quiet.c_lflag |= ECHONL;
    // TCSAFLUSH also discards input typed but not yet read, so the secret is only what is typed
    // after the switch.
    if (!write_all(tty.get(), prompt) || ::tcsetattr(tty.get(), TCSAFLUSH, &quiet) != 0) {
        return {std::nullopt, failed("cannot turn off the echo of", "/dev/tty", errno)};
    }
    // The result is looked at only after the saved settings are back, so a failed read restores
    // the echo too.
    std::optional<std::string> line = read_line(tty.get());
    ::tcsetattr(tty.get(), TCSAFLUSH, &saved);
    if (!line) {
        return {std::nullopt, "no password read from the terminal"};
    }
    return {std::move(line), {}};
}

SecretLine read_secret_from_input() {
    std::optional<std::string> line = read_line(STDIN_FILENO);
    if (!line) {
        return {std::nullopt, "no password on standard input"};
    }
    return {std::move(line), {}};
}

}  // namespace platform
