// Shared by the target-file sources of the platform layer, and by nothing else.
#pragma once

#include <string>

namespace platform::detail {

// How many unique names to try before giving up on a temporary file.
inline constexpr int NAME_ATTEMPTS = 100;

// directory_prefix (a directory and its separator) followed by ".vxtcopy-"
// and six random letters: a hidden name that fits any file system whatever
// the target's name.
std::string temporary_name(const std::string& directory_prefix);

}  // namespace platform::detail
