// Shared by the target-file sources of the platform layer, and by nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/target_file.h"

namespace platform::detail {

// How many unique names to try before giving up on a temporary file.
inline constexpr int NAME_ATTEMPTS = 100;

// directory_prefix (a directory and its separator) followed by ".vxtcopy-"
// and six random letters: a hidden name that fits any file system whatever
// the target's name.
std::string temporary_name(const std::string& directory_prefix);

// One write of up to bytes.size() bytes to a descriptor, retried when a
// signal interrupts it: the count written, or -1 with errno set. One per system.
long write_some(int fd, std::span<const std::uint8_t> bytes);

// Writes all of bytes: the count written (fewer when a write failed, with
// error set to its errno, or to ENOSPC when the system took nothing).
std::size_t write_all(int fd, std::span<const std::uint8_t> bytes, int& error);

// Gives the open file these last-access and last-write times: false when
// the system refused.
bool stamp_descriptor(int fd, std::int64_t seconds);

// Closes fd: 0, or the errno of the close, where a late write error of the
// file system shows.
int close_reporting(int fd);

// One read of up to into.size() bytes at offset of an open file, retried
// when a signal interrupts it: the count read, 0 at its end, or -1 with errno
// set.
long read_at(int fd, std::span<std::uint8_t> into, std::uint64_t offset);

// The existing target held open for the copy into it, together with what
// was changed to make it writable. What it holds is the system's.
struct CopyTarget;
struct CloseCopyTarget {
    void operator()(CopyTarget* target) const;
};
// Closes the target when it goes, then undoes the change that made it
// writable unless keep_writable() was called.
using CopyTargetHandle = std::unique_ptr<CopyTarget, CloseCopyTarget>;

// The existing target at path (native) opened for writing, without following
// a link and without blocking, when it is still the regular file expected
// and has no other name; a read-only target is made writable first, as
// clearing its read-only attribute does. Null on failure, with error set
// and the target's permissions as they were.
CopyTargetHandle open_copy_target(const std::string& path, const FileIdentity& expected,
                                  int& error);

// Space for size bytes, so that the copy cannot run out of it half way: 0
// when reserved or when the file system cannot reserve, else the errno of
// the refusal.
int reserve(CopyTarget& target, std::uint64_t size);

// Writes bytes to the target: the count written (fewer when a write failed,
// with error set).
std::size_t write_copy(CopyTarget& target, std::span<const std::uint8_t> bytes, int& error);

// Cuts the target to size and, when seconds is not negative, stamps it
// with them: 0, or the errno of the step that failed (on POSIX the close
// too, where a late write error shows).
int finish_copy(CopyTarget& target, std::uint64_t size, std::int64_t seconds);

// The change that made the target writable stays: the copy is complete.
void keep_writable(CopyTarget& target);

}  // namespace platform::detail
