// Strict dotted addresses for the server side: the same call on every system.
#include <string>

#include "platform/detail/socket_system.h"
#include "platform/server_socket.h"

namespace platform {

std::optional<Ipv4Address> strict_dotted_address(std::string_view text) {
    const std::string copy(text);
    in_addr parsed{};
    if (::inet_pton(AF_INET, copy.c_str(), &parsed) != 1) {
        return std::nullopt;
    }
    return ntohl(parsed.s_addr);
}

}  // namespace platform
