// Shared by the POSIX sources of the platform layer, and by nothing else.
#pragma once

#include <signal.h>

namespace platform::detail {

// Ignores a signal. sigaction cannot fail for a valid signal number and
// SIG_IGN, so there is no result to give.
inline void ignore_signal(int signal_number) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(signal_number, &ignore, nullptr);
}

}  // namespace platform::detail
