// Local files opened to be sent, on POSIX.
#include "platform/source_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/directory.h"
#include "platform/files.h"
#include "platform/posix/beneath_detail.h"

namespace platform {
namespace {

// Opens local files for sending and reads them by position. Both ways of opening pass their
// descriptor to judge_opened(), which examines the open file and not its name, so a name swapped
// after the open cannot change the verdict. A caller gets either a descriptor of a regular file or
// an errno value in error, with the kind where it could be learned.
FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) {
        return FileKind::regular;
    }
    return S_ISDIR(mode) ? FileKind::directory : FileKind::other;
}

// Judges an open descriptor: only a regular file stays open in the result.
SourceFile judge_opened(Fd fd) {
    SourceFile source;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        source.error = errno;
        return source;
    }
    source.kind = kind_of(st.st_mode);
    if (source.kind != FileKind::regular) {
        // ENXIO is also what open() gives for a socket, so both ways of meeting a special file
        // report alike.
        source.error = source.kind == FileKind::directory ? EISDIR : ENXIO;
        return source;
    }
    // Reads of a regular file wait for the disk as usual.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    source.size = static_cast<std::uint64_t>(st.st_size);
    source.modified = st.st_mtime;
    // Moved in last, so that the early returns above hand back no descriptor.
    source.fd = std::move(fd);
    return source;
}

}  // namespace

void Fd::reset() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

SourceFile open_source(std::string_view path) {
    const std::string native = native_path(path);
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before its kind could
    // be judged.
    Fd fd(::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        SourceFile source;
        // Saved before stat() below can overwrite errno.
        source.error = errno;
        // A socket cannot be opened at all; its name still tells what it is.
        struct stat st;
        if (::stat(native.c_str(), &st) == 0) {
            source.kind = kind_of(st.st_mode);
        }
        return source;
    }
    return judge_opened(std::move(fd));
}

SourceFile open_source_beneath(const Directory& root, std::string_view relative) {
    Fd fd(detail::open_beneath(root.fd.get(), native_path(relative),
                               O_RDONLY | O_NONBLOCK | O_NOCTTY, detail::Resolver::kernel));
    if (!fd.valid()) {
        SourceFile source;
        source.error = errno;
        return source;
    }
    return judge_opened(std::move(fd));
}

bool current_size(const SourceFile& source, std::uint64_t& size) {
    struct stat st;
    if (::fstat(source.fd.get(), &st) != 0) {
        return false;
    }
    // The size now, which may differ from source.size, taken at the open; on failure the caller's
    // value is left as it was.
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

long read_source_at(const SourceFile& source, std::uint64_t offset,
                    std::span<std::uint8_t> buffer) {
    long got;
    do {
        got = ::pread(source.fd.get(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return got;
}

}  // namespace platform
