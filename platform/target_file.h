// A downloaded file that takes its target's place only when it is complete.
//
// The content goes to a temporary file beside the target (an unnamed one
// where the file system allows, else a hidden one of a unique name), which
// commit() renames over the target. Until then the old target is untouched,
// and a failure or an interruption leaves nothing behind. A target that is
// not a regular file (a device, a FIFO, or a link to one) is written in
// place instead. A link given as the target is otherwise replaced, except
// one that reaches a regular file or a directory through a process's
// descriptors (/dev/stdout into a file), which is refused. An
// existing file in a directory that takes no new file is downloaded into a
// private temporary file of the system's temporary directory, and copied
// into the target only once complete.
//
// Error convention: a call that fails returns or keeps the system's error
// number (errno).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/directory.h"
#include "platform/packed_time.h"
#include "platform/source_file.h"

namespace platform {

// Which file an open file is, on its file system.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};

// What a target's name holds, as the system finds it before the download.
enum class TargetKind {
    missing,          // nothing: the new file takes the name
    regular,          // a regular file
    directory,        // a directory
    stream,           // a device, a FIFO or a socket, or a link to one
    descriptor_file,  // a link to a regular file or a directory through a process's descriptors
    link,             // any other link: replaced as any name is
};

// How the new file reaches its target.
enum class TargetWay {
    beside,     // a temporary file beside the target, renamed over it when complete
    in_place,   // the target itself, written as it is found
    copy_into,  // a private file elsewhere, copied into the existing target when complete
    refused,    // none: the target stays as it was, and the download fails
};

struct TargetChoice {
    TargetWay way = TargetWay::beside;
    int error = 0;  // when refused: the errno the download fails with
    bool operator==(const TargetChoice&) const = default;
};

// The way for a target of that kind. beside_error is 0 before a new file
// is tried beside the target, else the errno of that try: then only an
// existing regular file in a directory that refuses new files (EACCES,
// EPERM) is worked around, by a copy into it.
TargetChoice choose_target_way(TargetKind kind, int beside_error);

// How commit() ended.
struct CommitResult {
    int error = 0;                // 0: the new file is in the target's place
    bool target_written = false;  // the failure came while copying into the target
    std::uint64_t written = 0;    // then: how many bytes of the new file reached it
};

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
    // Writes all of bytes; the count written (fewer when a write failed).
    std::size_t write(std::span<const std::uint8_t> bytes);
    // Gives the new file these last-access and last-write times (a copied
    // target gets them when the copy is done). False, and nothing changed,
    // for a pair that names no real local time or for a target that is not
    // a regular file.
    bool stamp(FDATE date, FTIME time);
    // Puts the new file in the target's place. On failure the old target is
    // untouched, except when the failure came while copying into it.
    CommitResult commit();

  private:
    friend TargetFile open_target(std::string_view path);
    friend TargetFile open_target_in(Directory directory, std::string_view name);

    using Mode = TargetWay;

    // The per-system steps of opening. place() and place_in() note where the
    // target is (error_ set when its directory cannot be reached); find()
    // gathers what its name holds; make_beside() makes the new file beside
    // it (error_ set on failure); the other two open it the other ways.
    static TargetFile place(std::string_view path);
    static TargetFile place_in(Directory directory, std::string_view name);
    TargetKind find();
    void make_beside();
    static TargetFile open_in_place(std::string_view path, FileIdentity found);
    static TargetFile open_through_temporary(std::string_view path);
    // The way chosen and taken; only_beside refuses the other two.
    static TargetFile open_chosen(TargetFile file, std::string_view path, bool only_beside);

    // The per-system steps of discarding and of committing a file beside
    // its target.
    void discard();
    // 0 once the temporary file has the target's name, else the errno.
    int replace_target();
    CommitResult copy_into_target();

    Fd fd_;
    std::string target_;     // native path of the target
    std::string name_;       // the target's name in its directory
    std::string directory_;  // where the temporary file lives
    Fd directory_fd_;        // that directory, held open where the system allows
    std::string temporary_;  // its name while it has one; empty when unnamed
    Mode mode_ = Mode::beside;
    bool unnamed_ = false;          // an unnamed file, linked to a name only at commit
    FileIdentity target_identity_;  // the existing target found at open; all zero where none
    std::int64_t copy_stamp_ = -1;  // seconds to stamp on a copied target; -1: none
    std::uint64_t size_ = 0;        // bytes written
    int error_ = 0;
};

// The new file for a download to path, the way choose_target_way decides
// for what the system finds there:
// - beside: a new, empty file of mode 0666 less the umask beside the
//   target; a target whose directory is missing fails with the errno of
//   that.
// - in place: the target itself, opened for writing as it is found (links
//   followed), or, when its links end at a descriptor the program was
//   started with (/dev/stdout), that descriptor (EBADF when it is open for
//   reading only). Never created nor emptied: one that is by then a regular
//   file or a directory, or another file than the one found, fails with
//   ESTALE (ENOENT where the system has none) and is left as it was. On
//   POSIX, a stream that is neither the caller's nor root's (one another
//   user planted) fails with EACCES, before it is opened where its name
//   shows it.
// - copy into: a new private file (mode 0600) in the system's temporary
//   directory, whose content commit() copies into the existing target:
//   opened without following a link, checked to be the regular file found
//   before with no other name, its space reserved, then written, cut to the
//   new size and stamped.
TargetFile open_target(std::string_view path);

// The new file for the target name in a directory held open, only ever
// beside it: it is made and renamed there, whatever happens to the path
// that led to it. A target that would be written in place or copied into
// is refused.
TargetFile open_target_in(Directory directory, std::string_view name);

}  // namespace platform
