// The system's socket headers and the platform's socket details, for the
// socket sources that are the same on every system.
#pragma once

#if defined(_WIN32)
#include "platform/windows/socket_detail.h"
#else
#include "platform/posix/socket_detail.h"
#endif
