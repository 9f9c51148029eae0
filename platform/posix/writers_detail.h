// Who may change a configuration file, or the names in a directory on its
// way, on POSIX: the one rule for both, apart from where its facts come
// from; shared by the platform's sources and its tests, and by nothing else.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>

#include "platform/config_file.h"

namespace platform::detail {

// Whether a group has exactly one member, the caller.
using PrivateGroup = std::function<bool(gid_t group)>;

// What is wrong with who may write st (a file's or a directory's): only its
// owner may, that owner the caller or root. Its group may too when the owner
// is the caller (not root) and private_group says that group is the caller's
// alone; private_group is asked only then. A root's sticky directory (such
// as /tmp) may be written by anyone, since there no one may remove or rename
// what another user put in it. ConfigProblem::none when nothing is wrong.
ConfigProblem judge_writers(const struct stat& st, uid_t caller, const PrivateGroup& private_group);

// Whether group's members are exactly the caller: the users whose primary
// group it is in the password database, and those its entry lists. A group
// with no member, one the group database does not have, or one that has two
// entries (two names for one number) is no one's.
bool group_is_callers_alone(gid_t group, uid_t caller);

}  // namespace platform::detail
