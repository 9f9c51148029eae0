// Downloaded files that replace their target only when complete, on POSIX.
#include "platform/target_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/detail/target_file_detail.h"
#include "platform/interrupts.h"

namespace platform {
namespace {

// An unnamed file in the directory, when one can later be linked to a name.
Fd open_unnamed(int directory) {
    Fd fd(::openat(directory, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666));
    if (fd.valid() && ::access(("/proc/self/fd/" + std::to_string(fd.get())).c_str(), F_OK) != 0) {
        fd.reset();  // without /proc it could never get a name
    }
    return fd;
}

// A new file of a unique hidden name in the directory (reached by path),
// created exclusively and never through a link, and registered to be
// removed when interrupted; name is set when it is made. Not valid() on
// failure, with errno set.
Fd create_named(int directory, const std::string& path, int access, mode_t mode,
                std::string& name) {
    for (int attempt = 0; attempt < detail::NAME_ATTEMPTS; ++attempt) {
        const std::string candidate = detail::temporary_name("");
        // Registered first: an interrupt right after the open must find it.
        std::string cleanup = path;
        set_interrupt_cleanup(cleanup.append("/").append(candidate).c_str());
        Fd fd(::openat(directory, candidate.c_str(),
                       access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.valid()) {
            name = candidate;
            return fd;
        }
        const int error = errno;
        set_interrupt_cleanup(nullptr);
        if (error != EEXIST) {
            errno = error;
            break;
        }
    }
    return Fd();
}

FileIdentity identity_of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// True for a process's descriptor directory, /proc/PID/fd or a thread's
// /proc/PID/task/TID/fd (what /dev/fd and /proc/self/fd resolve to).
bool is_descriptor_directory(std::string_view resolved) {
    constexpr std::string_view PROC = "/proc/";
    constexpr std::string_view FD = "/fd";
    return resolved.size() > PROC.size() + FD.size() && resolved.starts_with(PROC) &&
           resolved.ends_with(FD);
}

// True for this process's own descriptor directory, /proc/PID/fd or
// /proc/PID/task/TID/fd of its own PID.
bool is_own_descriptor_directory(std::string_view resolved) {
    const std::string own = "/proc/" + std::to_string(::getpid());
    return resolved == own + "/fd" ||
           (resolved.starts_with(own + "/task/") && resolved.ends_with("/fd"));
}

// Where the chain of links that starts at path meets a process's descriptor
// directory, whose entries name open files, not places.
struct DescriptorPassage {
    bool passes = false;  // the chain passes through one
    int own = -1;         // the descriptor of this process it ends at; -1: none
};

DescriptorPassage descriptor_passage(std::string path) {
    constexpr int MAX_LINK_STEPS = 40;  // the system's own limit on a chain
    for (int step = 0; step < MAX_LINK_STEPS; ++step) {
        const std::size_t slash = path.rfind('/');
        const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        const std::unique_ptr<char, decltype(&std::free)> resolved(
            ::realpath(directory.c_str(), nullptr), &std::free);
        if (resolved == nullptr) {
            return {};
        }
        if (is_descriptor_directory(resolved.get())) {
            DescriptorPassage passage{true, -1};
            int number = -1;
            const auto [end, error] =
                std::from_chars(name.data(), name.data() + name.size(), number);
            if (is_own_descriptor_directory(resolved.get()) && error == std::errc{} &&
                end == name.data() + name.size()) {
                passage.own = number;
            }
            return passage;
        }
        const std::string within = std::string(resolved.get()).append("/");
        const std::string link = within + name;
        char text[PATH_MAX];
        const ssize_t length = ::readlink(link.c_str(), text, sizeof text);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) {
            return {};  // the chain ends here
        }
        path.assign(text, static_cast<std::size_t>(length));
        if (path.front() != '/') {
            path.insert(0, within);
        }
    }
    return {};
}

// A descriptor this process was started with, when the chain of links that
// starts at path ends at it: taken as it is, since a socket behind it cannot
// be opened by name and no name can be swapped under it. One the program
// opened for itself (close-on-exec: the connection, the trace) is not
// taken. Not valid() when there is none.
Fd take_inherited_descriptor(const std::string& path) {
    const int own = descriptor_passage(path).own;
    const int descriptor_flags = own >= 0 ? ::fcntl(own, F_GETFD) : -1;
    if (descriptor_flags < 0 || (descriptor_flags & FD_CLOEXEC) != 0) {
        return Fd();
    }
    return Fd(::fcntl(own, F_DUPFD_CLOEXEC, 0));
}

// True for a stream that another user cannot have planted for the caller
// to write into: its own, or the system's.
bool owned_by_caller_or_root(const struct stat& st) {
    return st.st_uid == ::geteuid() || st.st_uid == 0;
}

// What a link given as the target leads to, and so how it is treated.
enum class LinkEnd {
    stream,           // a FIFO, a device or a socket: written through, in place
    descriptor_file,  // a regular file or directory reached through a process's descriptor
    other,            // replaced by the new file, as any name is
};

// end is what the link leads to, when it leads anywhere.
LinkEnd link_end(int directory, const std::string& directory_path, const std::string& name,
                 struct stat& end) {
    if (::fstatat(directory, name.c_str(), &end, 0) != 0) {
        return LinkEnd::other;  // leads nowhere
    }
    if (!S_ISREG(end.st_mode) && !S_ISDIR(end.st_mode)) {
        return LinkEnd::stream;
    }
    return descriptor_passage(directory_path + "/" + name).passes ? LinkEnd::descriptor_file
                                                                  : LinkEnd::other;
}

std::string system_temporary_directory() {
    const char* variable = std::getenv("TMPDIR");
    return variable != nullptr && variable[0] == '/' ? variable : "/tmp";
}

// A target's mode that was changed for the copy into it, put back when the
// object goes unless the copy is complete (kept()).
class ModeChange {
  public:
    ModeChange() = default;
    ~ModeChange() {
        if (file_.valid()) {
            (void)::fchmod(file_.get(), mode_);
        }
    }
    ModeChange(const ModeChange&) = delete;
    ModeChange& operator=(const ModeChange&) = delete;

    // The file, held open, had this mode before the change.
    void made(Fd file, mode_t mode) {
        file_ = std::move(file);
        mode_ = mode;
    }
    void kept() { file_.reset(); }

  private:
    Fd file_;  // the target, held open so that the mode goes back to that same file
    mode_t mode_ = 0;
};

// The existing target opened for writing, without following a link and
// without blocking, when it is still the regular file found at open and has
// no other name; a target that is read-only is made writable first, as
// clearing its read-only attribute does, and change then puts its mode back
// unless kept. Not valid() on failure, with error set.
Fd open_existing_target(const std::string& target, const FileIdentity& expected, int& error,
                        ModeChange& change) {
    const auto open_checked = [&](int flags) {
        Fd fd(::open(target.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st;
        if (!fd.valid()) {
            error = errno;
        } else if (::fstat(fd.get(), &st) != 0) {
            error = errno;
            fd.reset();
        } else if (!S_ISREG(st.st_mode) || identity_of(st) != expected) {
            error = ESTALE;  // replaced since: not the file the download was for
            fd.reset();
        } else if (st.st_nlink != 1) {
            error = EMLINK;  // writing it would write the file of another name
            fd.reset();
        }
        return fd;
    };
    Fd fd = open_checked(O_WRONLY);
    if (fd.valid() || error != EACCES) {
        return fd;
    }
    Fd read_only = open_checked(O_RDONLY);
    struct stat st;
    if (!read_only.valid() || ::fstat(read_only.get(), &st) != 0 || (st.st_mode & S_IWUSR) != 0 ||
        ::fchmod(read_only.get(), (st.st_mode & 07777) | S_IWUSR) != 0) {
        return Fd();
    }
    change.made(std::move(read_only), st.st_mode & 07777);
    return open_checked(O_WRONLY);
}

// Space for size bytes, so that the copy cannot run out of it half way; a
// file system that cannot reserve is not refused for that.
int reserve_space(int fd, std::uint64_t size) {
    if (size == 0 || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) {
        return 0;
    }
    return errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL ? 0 : errno;
}

}  // namespace

// The target and the change of its mode: the descriptor closes first, and
// the mode goes back on the file held by the change.
struct detail::CopyTarget {
    ModeChange change;
    Fd fd;
};

void detail::CloseCopyTarget::operator()(CopyTarget* target) const {
    delete target;
}

detail::CopyTargetHandle detail::open_copy_target(const std::string& path,
                                                  const FileIdentity& expected, int& error) {
    CopyTargetHandle target(new CopyTarget);
    target->fd = open_existing_target(path, expected, error, target->change);
    if (!target->fd.valid()) {
        return nullptr;
    }
    return target;
}

int detail::reserve(CopyTarget& target, std::uint64_t size) {
    return reserve_space(target.fd.get(), size);
}

std::size_t detail::write_copy(CopyTarget& target, std::span<const std::uint8_t> bytes,
                               int& error) {
    return write_all(target.fd.get(), bytes, error);
}

int detail::finish_copy(CopyTarget& target, std::uint64_t size, std::int64_t seconds) {
    if (::ftruncate(target.fd.get(), static_cast<off_t>(size)) != 0 ||
        (seconds >= 0 && !stamp_descriptor(target.fd.get(), seconds)) ||
        ::close(target.fd.release()) != 0) {
        return errno;
    }
    return 0;
}

void detail::keep_writable(CopyTarget& target) {
    target.change.kept();
}

bool detail::stamp_descriptor(int fd, std::int64_t seconds) {
    const timespec times[2] = {{static_cast<time_t>(seconds), 0},
                               {static_cast<time_t>(seconds), 0}};
    return ::futimens(fd, times) == 0;
}

int detail::close_reporting(int fd) {
    return ::close(fd) == 0 ? 0 : errno;
}

long detail::read_at(int fd, std::span<std::uint8_t> into, std::uint64_t offset) {
    ssize_t result;
    do {
        result = ::pread(fd, into.data(), into.size(), static_cast<off_t>(offset));
    } while (result < 0 && errno == EINTR);
    return static_cast<long>(result);
}

long detail::write_some(int fd, std::span<const std::uint8_t> bytes) {
    ssize_t result;
    do {
        result = ::write(fd, bytes.data(), bytes.size());
    } while (result < 0 && errno == EINTR);
    return static_cast<long>(result);
}

void TargetFile::discard() {
    if (!temporary_.empty()) {
        ::unlinkat(directory_fd_.get(), temporary_.c_str(), 0);
        temporary_.clear();
        set_interrupt_cleanup(nullptr);
    }
    fd_.reset();
}

TargetFile TargetFile::place(std::string_view path) {
    const auto [directory, name] = split_native_path(native_path(path));
    return place_in(open_directory(directory), name);
}

TargetFile TargetFile::place_in(Directory directory, std::string_view name) {
    TargetFile file;
    file.name_ = name.empty() ? "." : std::string(name);  // "dir/" names the directory
    file.directory_ = std::move(directory.path);
    file.directory_fd_ = std::move(directory.fd);
    if (!file.directory_fd_.valid()) {
        file.error_ = directory.error;
    }
    return file;
}

TargetKind TargetFile::find() {
    const int at = directory_fd_.get();
    struct stat st;
    if (::fstatat(at, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return TargetKind::missing;
    }
    target_identity_ = identity_of(st);
    if (S_ISREG(st.st_mode)) {
        return TargetKind::regular;
    }
    if (S_ISDIR(st.st_mode)) {
        return TargetKind::directory;
    }
    if (!S_ISLNK(st.st_mode)) {
        return TargetKind::stream;
    }
    struct stat end;
    switch (link_end(at, directory_, name_, end)) {
        case LinkEnd::stream:
            // /dev/stdout into a pipe or a terminal.
            target_identity_ = identity_of(end);
            return TargetKind::stream;
        case LinkEnd::descriptor_file:
            return TargetKind::descriptor_file;
        case LinkEnd::other:
            break;
    }
    return TargetKind::link;
}

void TargetFile::make_beside() {
    const int at = directory_fd_.get();
    fd_ = open_unnamed(at);
    if (fd_.valid()) {
        unnamed_ = true;
        return;
    }
    fd_ = create_named(at, directory_, O_WRONLY, 0666, temporary_);
    if (!fd_.valid()) {
        error_ = errno;
    }
}

TargetFile TargetFile::open_through_temporary(std::string_view path) {
    TargetFile file;
    file.target_ = native_path(path);
    file.mode_ = Mode::copy_into;
    struct stat st;
    if (::lstat(file.target_.c_str(), &st) != 0) {
        file.error_ = errno;
        return file;
    }
    if (!S_ISREG(st.st_mode)) {
        file.error_ = EACCES;  // only an existing regular file is copied into
        return file;
    }
    file.target_identity_ = identity_of(st);
    Directory temporary = open_directory(system_temporary_directory());
    file.directory_ = std::move(temporary.path);
    file.directory_fd_ = std::move(temporary.fd);
    if (!file.directory_fd_.valid()) {
        file.error_ = temporary.error;
        return file;
    }
    const int at = file.directory_fd_.get();
    // Unnamed where the file system allows, and never to be linked to a name.
    file.fd_ = Fd(::openat(at, ".", O_RDWR | O_TMPFILE | O_EXCL | O_CLOEXEC, 0600));
    if (file.fd_.valid()) {
        return file;
    }
    file.fd_ = create_named(at, file.directory_, O_RDWR, 0600, file.temporary_);
    file.error_ = file.fd_.valid() ? 0 : errno;
    return file;
}

TargetFile TargetFile::open_in_place(std::string_view path, FileIdentity found) {
    TargetFile file;
    file.target_ = native_path(path);
    file.mode_ = Mode::in_place;
    // One of the caller's own descriptors (/dev/stdout, /dev/fd/N) is the
    // caller's own open file, whoever owns what it leads to.
    file.fd_ = take_inherited_descriptor(file.target_);
    const bool inherited = file.fd_.valid();
    struct stat st;
    if (inherited) {
        if ((::fcntl(file.fd_.get(), F_GETFL) & O_ACCMODE) == O_RDONLY) {
            file.error_ = EBADF;  // open for reading only
            file.fd_.reset();
            return file;
        }
    } else if (::stat(file.target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
               !S_ISDIR(st.st_mode) && !owned_by_caller_or_root(st)) {
        // Refused before the open, which would wait for a planted FIFO's reader.
        file.error_ = EACCES;
        return file;
    } else {
        // Neither created nor emptied, so that a regular file swapped in since
        // the check is left as it was. Blocking: a FIFO waits for its reader,
        // as a pipeline started beside the download expects.
        file.fd_ = Fd(::open(file.target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    }
    if (!file.fd_.valid()) {
        file.error_ = errno == EISDIR ? ESTALE : errno;
    } else if (::fstat(file.fd_.get(), &st) != 0) {
        file.error_ = errno;
        file.fd_.reset();
    } else if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) ||
               (found != FileIdentity{} && identity_of(st) != found)) {
        file.error_ = ESTALE;  // replaced since the check: not what may be written in place
        file.fd_.reset();
    } else if (!inherited && !owned_by_caller_or_root(st)) {
        // Another user's FIFO or device, or a link to one, planted where the
        // caller writes: that user would get the download.
        file.error_ = EACCES;
        file.fd_.reset();
    }
    return file;
}

int TargetFile::replace_target() {
    if (unnamed_) {
        const std::string link_source = "/proc/self/fd/" + std::to_string(fd_.get());
        for (int attempt = 0; attempt < detail::NAME_ATTEMPTS; ++attempt) {
            const std::string name = detail::temporary_name("");
            set_interrupt_cleanup((directory_ + "/" + name).c_str());
            if (::linkat(AT_FDCWD, link_source.c_str(), directory_fd_.get(), name.c_str(),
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
            return errno;
        }
    }
    if (::renameat(directory_fd_.get(), temporary_.c_str(), directory_fd_.get(), name_.c_str()) !=
        0) {
        return errno;
    }
    temporary_.clear();
    set_interrupt_cleanup(nullptr);
    fd_.reset();
    return 0;
}

}  // namespace platform
