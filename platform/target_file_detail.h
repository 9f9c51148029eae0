// Shared by the target-file sources of the platform layer, and by nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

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

}  // namespace platform::detail
