#include "core/common/local_entry.h"

#include <string>

#include "core/common/path_text.h"

std::uint16_t find_local_entry(std::string_view path, platform::FILEFINDBUF3& entry) {
    std::string copy(path.substr(0, path_text::MAX_PATH_LENGTH));
    path_text::trim_trailing_separator(copy);
    return platform::find_first(copy, platform::FIND_ANY_ENTRY, entry);
}
