// The process environment on POSIX.
#include "platform/environment.h"

#include <cstdlib>

namespace platform {

std::optional<std::string> environment_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace platform
