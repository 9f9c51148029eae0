// The parts of a directory search that are the same on every system.
#include <utility>

#include "platform/detail/file_search_detail.h"

namespace platform::detail {

// Filters directory entries by attribute and, of several matches, keeps the one whose name sorts
// first by character value, whatever order they are offered in. may_be_first is asked before
// offer, because offer replaces the kept entry without comparing names.
bool has_wildcard(std::string_view name) {
    return name.find_first_of("*?") != std::string_view::npos;
}

bool attributes_allowed(std::uint32_t attributes, std::uint32_t mask) {
    constexpr std::uint32_t must_be_asked_for = FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY;
    // What is left is a bit the entry has and the mask lacks: a hidden directory (0x12) under mask
    // 0x10 leaves 0x02 and is refused. Read-only and archived never count.
    return (attributes & must_be_asked_for & ~mask) == 0;
}

std::uint16_t single_entry(FILEFINDBUF3 found, const std::string& native, const std::string& name,
                           std::uint32_t attribute_mask, FILEFINDBUF3& entry) {
    if (!attributes_allowed(found.attrFile, attribute_mask)) {
        return ERROR_FILE_NOT_FOUND;
    }
    found.achName = name.empty() ? native : name;
    entry = std::move(found);
    return NO_ERROR;
}

bool FirstMatchByName::may_be_first(const std::string& name) const {
    return name != "." && name != ".." && (!best_ || name < best_->achName);
}

void FirstMatchByName::offer(FILEFINDBUF3 candidate, const std::string& name) {
    if (attributes_allowed(candidate.attrFile, mask_)) {
        candidate.achName = name;
        best_ = std::move(candidate);
    }
}

std::uint16_t FirstMatchByName::result(FILEFINDBUF3& entry) {
    if (!best_) {
        return ERROR_NO_MORE_FILES;
    }
    entry = std::move(*best_);
    return NO_ERROR;
}

}  // namespace platform::detail
