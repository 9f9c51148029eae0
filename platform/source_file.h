// A local file opened to be sent: opened without blocking, and judged by
// what the open descriptor is, not by what its name said a moment before.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "platform/files.h"

namespace platform {

// A file descriptor that is closed exactly once, on reset() or destruction.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int descriptor) : descriptor_(descriptor) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            descriptor_ = std::exchange(other.descriptor_, -1);
        }
        return *this;
    }

    bool valid() const { return descriptor_ >= 0; }
    int get() const { return descriptor_; }
    // Gives the descriptor up without closing it.
    [[nodiscard]] int release() { return std::exchange(descriptor_, -1); }
    void reset();

  private:
    int descriptor_ = -1;
};

enum class FileKind {
    regular,
    directory,
    other,    // a device, a pipe or a socket: nothing with a size to announce
    unknown,  // neither opened nor found
};

struct SourceFile {
    Fd fd;  // open only for a regular file
    FileKind kind = FileKind::unknown;
    std::uint64_t size = 0;     // of a regular file, from the open descriptor
    std::int64_t modified = 0;  // its last write, in seconds since 1970 (UTC)
    int error = 0;  // when fd is not open: the system's error number (EISDIR for a directory)
};

// Opens path for reading without blocking (a pipe with no writer cannot
// hold the open) and looks at the open descriptor: only a regular file stays
// open. A backslash in path is a directory separator.
SourceFile open_source(std::string_view path);

// The size of the open file now, which may differ from the size found at
// the open; false when the system cannot tell.
bool current_size(const SourceFile& source, std::uint64_t& size);

// One read of up to buffer.size() bytes from offset (the file's own
// position does not choose it): the count read, 0 at the end, -1 on failure.
long read_source_at(const SourceFile& source, std::uint64_t offset, std::span<std::uint8_t> buffer);

// True when the file yields a byte at offset: it holds more than offset bytes.
bool has_byte_at(const SourceFile& source, std::uint64_t offset);

// The file at path opened for reading as text when it is a regular file;
// null otherwise (missing, unreadable, a FIFO, a device). Opened the way
// open_source opens, so nothing can hold the open.
File open_regular_for_reading(std::string_view path);

}  // namespace platform
