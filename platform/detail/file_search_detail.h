// Shared by the file-system sources of the platform layer, and by nothing
// else: what a directory search decides without asking the system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace platform::detail {

bool has_wildcard(std::string_view name);

// Hidden, system and directory entries are found only when the mask asks for them.
bool attributes_allowed(std::uint32_t attributes, std::uint32_t mask);

// The search result for a name without wildcards whose status is found:
// the entry under its own name (the whole path when it names a root), or
// ERROR_FILE_NOT_FOUND when the mask does not take it.
std::uint16_t single_entry(FILEFINDBUF3 found, const std::string& native, const std::string& name,
                           std::uint32_t attribute_mask, FILEFINDBUF3& entry);

// Keeps the first match in name order, so that a pattern always finds the
// same entry whatever order the system lists a directory in.
class FirstMatchByName {
  public:
    explicit FirstMatchByName(std::uint32_t attribute_mask) : mask_(attribute_mask) {}
    // False for "." and "..", and for a name after the best so far: the
    // caller need not look at its status.
    bool may_be_first(const std::string& name) const;
    void offer(FILEFINDBUF3 candidate, const std::string& name);
    // NO_ERROR with the entry, or ERROR_NO_MORE_FILES when nothing matched.
    std::uint16_t result(FILEFINDBUF3& entry);

  private:
    std::uint32_t mask_;
    std::optional<FILEFINDBUF3> best_;
};

}  // namespace platform::detail
