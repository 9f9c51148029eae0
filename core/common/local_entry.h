// The directory entry of a local file, as the directory search gives it.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/files.h"

namespace common {

// The entry (dates, times, size, attributes) of a local file or directory,
// wildcards allowed, found under the path cut to MAX_PATH_LENGTH and without
// a trailing separator; 0 or the search's code. Prints nothing.
std::uint16_t find_local_entry(std::string_view path, platform::FILEFINDBUF3& entry);

}  // namespace common
