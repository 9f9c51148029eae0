// Shared by the socket sources of the platform layer, and by nothing else.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstdint>

#include "platform/socket.h"

namespace platform::detail {

// Records the outcome of a socket call for sock_errno(); returns result.
long note_result(long result);
// Records error (0: none) for sock_errno().
void note_error(int error);

sockaddr_in make_address(Ipv4Address address, std::uint16_t port);

// The descriptor a socket holds: on this system a handle is a file descriptor.
inline int fd_of(const Socket& socket) {
    return static_cast<int>(socket.descriptor());
}

}  // namespace platform::detail
