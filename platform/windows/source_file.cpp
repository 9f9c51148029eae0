// Local files opened to be sent, on Windows.
#include "platform/source_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/windows/system.h"

namespace platform {
namespace {

// Opens a local file for sending and reads it at given offsets. open_source accepts only regular
// files on disk and records kind, size and modification time with the descriptor; for anything
// else it sets an errno value and hands over no descriptor. current_size and read_source_at then
// work on that open descriptor, so they need a source that was opened successfully.
FileKind kind_of(unsigned short mode) {
    if ((mode & _S_IFMT) == _S_IFREG) {
        return FileKind::regular;
    }
    return (mode & _S_IFMT) == _S_IFDIR ? FileKind::directory : FileKind::other;
}

}  // namespace

// The -1 makes a second call do nothing, so a number the runtime has since reused is not closed by
// mistake.
void Fd::reset() {
    if (descriptor_ >= 0) {
        ::_close(descriptor_);
        descriptor_ = -1;
    }
}

SourceFile open_source(std::string_view path) {
    const std::string native = native_path(path);
    SourceFile source;
    Fd fd(::_open(native.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT));
    struct _stat64 st;
    if (!fd.valid()) {
        source.error = errno;
        // A directory cannot be opened as a file; its name still tells what it is.
        if (::_stat64(native.c_str(), &st) == 0) {
            source.kind = kind_of(st.st_mode);
            // _open reports a directory as EACCES, which would look like a permission problem.
            if (source.kind == FileKind::directory) {
                source.error = EISDIR;
            }
        }
        return source;
    }
    if (::_fstat64(fd.get(), &st) != 0) {
        source.error = errno;
        return source;
    }
    // A console or a pipe has no size to announce.
    const auto handle = windows::handle_of_descriptor(fd.get());
    source.kind = ::GetFileType(handle) == FILE_TYPE_DISK ? kind_of(st.st_mode) : FileKind::other;
    if (source.kind != FileKind::regular) {
        source.error = source.kind == FileKind::directory ? EISDIR : ENXIO;
        return source;
    }
    source.size = static_cast<std::uint64_t>(st.st_size);
    source.modified = st.st_mtime;
    source.fd = std::move(fd);
    return source;
}

// Asks the open file, not its name, so growth or truncation since open_source shows here.
bool current_size(const SourceFile& source, std::uint64_t& size) {
    struct _stat64 st;
    if (::_fstat64(source.fd.get(), &st) != 0) {
        return false;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

// May return fewer bytes than the buffer holds; 0 means the end of the file and -1 a failure.
long read_source_at(const SourceFile& source, std::uint64_t offset,
                    std::span<std::uint8_t> buffer) {
    const auto handle = windows::handle_of_descriptor(source.fd.get());
    OVERLAPPED at{};
    // Offset 0x100000005 splits into Offset 5 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    // The cap keeps the count within long, which has 32 bits on Windows.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(handle, buffer.data(), want, &got, &at)) {
        // With an OVERLAPPED position, reading at the end fails with this code instead of
        // succeeding with 0 bytes.
        return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return static_cast<long>(got);
}

}  // namespace platform
