// Local file helpers around a transfer: look-up and removal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace vxtcopy {

// The entry of a local file or directory (wildcards allowed); 0 or the search's code.
std::uint16_t find_file(std::string_view path, platform::FILEFINDBUF3& entry);

// Removes a file, read-only ones included; a directory is left alone (0).
std::uint16_t delete_file(std::string_view path);

}  // namespace vxtcopy
