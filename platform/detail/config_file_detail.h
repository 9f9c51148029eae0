// What the configuration files' services leave to each system.
#pragma once

#include <vector>

#include "platform/config_file.h"
#include "platform/source_file.h"

namespace platform::detail {

// The user's and then the system's TLS configuration file.
std::vector<ConfigLocation> default_tls_config_locations();

// True when path cannot be reached because a directory on it may not be
// searched (as under a home directory closed to the caller).
bool path_hidden(std::string_view path);

// What is wrong with who may write (or read) the opened regular file, or
// who owns it; ConfigProblem::none when nothing is.
ConfigProblem judge_access(const SourceFile& file, ConfigAccess access, ConfigOwner owner);

// What is wrong with who may write a directory that holds file, opened from
// path: every directory on the way from path to it, links followed one at a
// time.
// The problem and that directory's name; ConfigProblem::none when nothing is.
ConfigFile judge_directories(std::string_view path, const SourceFile& file);

}  // namespace platform::detail
