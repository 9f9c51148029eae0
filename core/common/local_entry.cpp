/*
 * Cuts the path before trimming it, so that a separator left at the cut's end goes too.
 */
#include "core/common/local_entry.h"

#include <string>

#include "core/common/path_text.h"

namespace common {

std::uint16_t find_local_entry(std::string_view path, platform::FILEFINDBUF3& entry) {
    std::string copy(path.substr(0, MAX_PATH_LENGTH));
    trim_trailing_separator(copy);
    return platform::find_first(copy, platform::FIND_ANY_ENTRY, entry);
}

}  // namespace common
