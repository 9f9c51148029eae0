// The process environment.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The value of an environment variable, if it is set.
std::optional<std::string> environment_value(const char* name);

}  // namespace platform
