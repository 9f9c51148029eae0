// Shared by the Windows socket sources of the platform layer, and by nothing else.
#pragma once

#include <cstdint>

#include "platform/socket.h"
#include "platform/windows/system.h"

namespace platform::detail {

// Records the outcome of a socket call for sock_errno(); returns result.
long note_result(long result);
// Records error (0: none) for sock_errno().
void note_error(int error);

sockaddr_in make_address(Ipv4Address address, std::uint16_t port);

inline SOCKET handle_of(const Socket& socket) {
    return static_cast<SOCKET>(socket.descriptor());
}

inline SocketHandle to_handle(SOCKET socket) {
    return socket == INVALID_SOCKET ? INVALID_SOCKET_HANDLE : static_cast<SocketHandle>(socket);
}

}  // namespace platform::detail
