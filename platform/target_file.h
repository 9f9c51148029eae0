// A downloaded file that takes its target's place only when it is complete.
//
// The content goes to a temporary file beside the target (an unnamed one
// where the file system allows, else a hidden one of a unique name), which
// commit() renames over the target. Until then the old target is untouched,
// and a failure or an interruption leaves nothing behind. A target that is
// not a regular file (a device, a FIFO), or one beside which no temporary
// file can be made, is written in place instead.
//
// Error convention: a call that fails returns or keeps the system's error
// number (errno).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/packed_time.h"
#include "platform/source_file.h"

namespace platform {

class TargetFile {
  public:
    TargetFile() = default;
    // Removes a temporary file that was not committed.
    ~TargetFile();
    TargetFile(const TargetFile&) = delete;
    TargetFile& operator=(const TargetFile&) = delete;
    TargetFile(TargetFile&& other) noexcept;
    TargetFile& operator=(TargetFile&& other) noexcept;

    bool is_open() const { return fd_.valid(); }
    // The errno of a failed open, commit or write.
    int error() const { return error_; }
    // True when no temporary file can be made beside the target: it must
    // be written in place (see open_target_in_place).
    bool needs_in_place() const { return needs_in_place_; }

    // Writes all of bytes; the count written (fewer when a write failed).
    std::size_t write(std::span<const std::uint8_t> bytes);
    // Gives the new file these last-access and last-write times. False, and
    // nothing changed, for a pair that names no real local time or for a
    // target that is not a regular file.
    bool stamp(FDATE date, FTIME time);
    // Puts the new file in the target's place: 0, or the errno with the old
    // target untouched.
    int commit();

  private:
    friend TargetFile open_target_beside(std::string_view path);
    friend TargetFile open_target_in_place(std::string_view path);
    void discard();

    Fd fd_;
    std::string target_;     // native path of the target
    std::string directory_;  // where the temporary file lives
    std::string temporary_;  // its name while it has one; empty when unnamed
    bool unnamed_ = false;   // an unnamed file, linked to a name only at commit
    bool in_place_ = false;
    bool regular_ = true;
    bool needs_in_place_ = false;
    int error_ = 0;
};

// A new, empty file of mode 0666 less the umask, beside path; a target that
// is a directory, or whose directory is missing, fails with the errno of that.
TargetFile open_target_beside(std::string_view path);

// The target itself, created or emptied (as C's "wb" mode does).
TargetFile open_target_in_place(std::string_view path);

}  // namespace platform
