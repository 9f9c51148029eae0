#include "commands/vxtcopy/local_files.h"

#include <string>

#include "core/common/local_entry.h"
#include "core/common/path_text.h"
#include "platform/files.h"

namespace vxtcopy {

std::uint16_t delete_file(std::string_view path) {
    std::string copy(path.substr(0, common::MAX_PATH_LENGTH));
    common::trim_trailing_separator(copy);
    platform::FILEFINDBUF3 entry;
    if (const std::uint16_t found = common::find_local_entry(copy, entry);
        found != platform::NO_ERROR) {
        return found;
    }
    if ((entry.attrFile & platform::FILE_DIRECTORY) != 0) {
        return platform::NO_ERROR;
    }
    const std::uint16_t deleted = platform::delete_path(copy);
    if (deleted != platform::ERROR_ACCESS_DENIED) {
        return deleted;
    }
    // A read-only (or hidden, or system) file: make it a plain file and try once more.
    platform::FILESTATUS3 info;
    if (const std::uint16_t queried = platform::query_path_info(copy, info); queried != 0) {
        return queried;
    }
    info.attrFile = 0;
    if (const std::uint16_t set = platform::set_path_info(copy, info); set != 0) {
        return set;
    }
    return platform::delete_path(copy);
}

}  // namespace vxtcopy
