// Socket error numbers on Windows: the system numbers its socket conditions
// as the classic socket layer did, 10000 plus the BSD number.
#include "platform/socket_errors.h"

namespace platform {
namespace {

constexpr int FIRST_SOCKET_NUMBER = 10000;
constexpr int UNKNOWN_CONDITION_BASE = 11000;

}  // namespace

int socket_error_number(int system_error) {
    if (system_error == 0 ||
        (system_error > FIRST_SOCKET_NUMBER && system_error < UNKNOWN_CONDITION_BASE)) {
        return system_error;
    }
    return UNKNOWN_CONDITION_BASE + system_error;
}

}  // namespace platform
