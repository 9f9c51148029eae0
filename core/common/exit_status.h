// How a command's result code becomes the process exit status.
#pragma once

#include "platform/process.h"

namespace common {

// 0 to 255 exit as themselves (-1 as 255); a larger code keeps its low
// 8 bits, except that a failure whose low byte is 0 exits 255, so that no
// failure ever reads as success.
constexpr int exit_status_from_code(long code) {
    if (code == 0) {
        return 0;
    }
    const int low_byte = static_cast<int>(code & 0xFF);
    return low_byte == 0 ? 255 : low_byte;
}

// The exit status of a result code on this system: the whole code where the
// exit status holds it (as on the system the commands were first written
// for), else exit_status_from_code.
inline int exit_status_on_this_system(long code) {
    return platform::exit_status_holds_full_code() ? static_cast<int>(code)
                                                   : exit_status_from_code(code);
}

}  // namespace common
