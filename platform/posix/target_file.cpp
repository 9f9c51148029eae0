// Downloaded files that replace their target only when complete, on POSIX.
#include "platform/target_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/interrupts.h"
#include "platform/target_file_detail.h"

namespace platform {
namespace {

std::string directory_of(const std::string& native) {
    const auto slash = native.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : native.substr(0, slash);
}

// The directory is missing or not one: no file of any kind can go there.
bool directory_missing(int error) {
    return error == ENOENT || error == ENOTDIR;
}

// An unnamed file in directory, when one can later be linked to a name.
Fd open_unnamed(const std::string& directory) {
    Fd fd(::open(directory.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666));
    if (fd.valid() && ::access(("/proc/self/fd/" + std::to_string(fd.get())).c_str(), F_OK) != 0) {
        fd.reset();  // without /proc it could never get a name
    }
    return fd;
}

}  // namespace

void TargetFile::discard() {
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
        set_interrupt_cleanup(nullptr);
    }
    fd_.reset();
}

TargetFile open_target_beside(std::string_view path) {
    TargetFile file;
    file.target_ = native_path(path);
    file.directory_ = directory_of(file.target_);
    struct stat st;
    if (::lstat(file.target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            file.error_ = EISDIR;
        } else {
            file.needs_in_place_ = true;  // a device or a FIFO is written, not replaced
        }
        return file;
    }
    file.fd_ = open_unnamed(file.directory_);
    if (file.fd_.valid()) {
        file.unnamed_ = true;
        return file;
    }
    for (int attempt = 0; attempt < detail::NAME_ATTEMPTS; ++attempt) {
        const std::string name = detail::temporary_name(file.directory_ + "/");
        // Registered first: an interrupt right after the open must find it.
        set_interrupt_cleanup(name.c_str());
        file.fd_ =
            Fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (file.fd_.valid()) {
            file.temporary_ = name;
            return file;
        }
        set_interrupt_cleanup(nullptr);
        if (errno != EEXIST) {
            break;
        }
    }
    file.error_ = errno;
    file.needs_in_place_ = !directory_missing(file.error_);
    return file;
}

TargetFile open_target_in_place(std::string_view path) {
    TargetFile file;
    file.target_ = native_path(path);
    file.in_place_ = true;
    file.fd_ =
        Fd(::open(file.target_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666));
    struct stat st;
    if (!file.fd_.valid()) {
        file.error_ = errno;
    } else if (::fstat(file.fd_.get(), &st) == 0) {
        file.regular_ = S_ISREG(st.st_mode);
    }
    return file;
}

std::size_t TargetFile::write(std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t result = ::write(fd_.get(), bytes.data() + written, bytes.size() - written);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            error_ = result < 0 ? errno : ENOSPC;
            break;
        }
        written += static_cast<std::size_t>(result);
    }
    return written;
}

bool TargetFile::stamp(FDATE date, FTIME time) {
    std::int64_t seconds = 0;
    if (!regular_ || !packed_to_time(date, time, seconds)) {
        return false;
    }
    const timespec times[2] = {{static_cast<time_t>(seconds), 0},
                               {static_cast<time_t>(seconds), 0}};
    return ::futimens(fd_.get(), times) == 0;
}

int TargetFile::commit() {
    if (in_place_) {
        // A late write error of the file system shows at the close.
        error_ = ::close(fd_.release()) == 0 ? 0 : errno;
        return error_;
    }
    if (unnamed_) {
        const std::string link_source = "/proc/self/fd/" + std::to_string(fd_.get());
        for (int attempt = 0; attempt < detail::NAME_ATTEMPTS; ++attempt) {
            const std::string name = detail::temporary_name(directory_ + "/");
            set_interrupt_cleanup(name.c_str());
            if (::linkat(AT_FDCWD, link_source.c_str(), AT_FDCWD, name.c_str(),
                         AT_SYMLINK_FOLLOW) == 0) {
                temporary_ = name;
                break;
            }
            set_interrupt_cleanup(nullptr);
            if (errno != EEXIST) {
                break;
            }
        }
        if (temporary_.empty()) {
            error_ = errno;
            return error_;
        }
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error_ = errno;
        return error_;  // the temporary file goes with this object
    }
    temporary_.clear();
    set_interrupt_cleanup(nullptr);
    fd_.reset();
    return 0;
}

}  // namespace platform
