// Who owns a file and who may write it on Windows, for the system's
// configuration file: the facts its security descriptor gives, and the one
// judgement of them; shared by the platform's sources and its tests, and by
// nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/config_file.h"

namespace platform::detail {

// An access list's entry that allows access: its account (a SID as
// "S-1-5-..."; empty when the entry is of a kind that names it elsewhere)
// and the rights it grants. Entries that deny, and those only passed on to
// new files, are left out: a deny changes nothing for an entry that allows.
struct Allowed {
    std::string account;
    std::uint32_t rights = 0;
};

struct Security {
    std::string owner;                                // a SID as "S-1-5-..."
    std::optional<std::vector<Allowed>> access_list;  // none: no list, everyone may do all
};

// not_administrators unless the owner is Administrators or SYSTEM;
// writable_by_users when an entry lets anyone but those (and the system's
// installer) write, append, delete, or change the list or the owner;
// ConfigProblem::none when neither.
ConfigProblem judge_system_security(const Security& security);

}  // namespace platform::detail
