// Local file helpers around a transfer: removal.
#pragma once

#include <cstdint>
#include <string_view>

namespace vxtcopy {

// Removes a file, read-only ones included; a directory is left alone (0).
std::uint16_t delete_file(std::string_view path);

}  // namespace vxtcopy
