// This machine's name and address, straight from the name service.
#include "tests/support/local_host.h"

// The same calls on every system, from different headers.
#if defined(_WIN32)
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>
#endif

#include "platform/socket.h"

namespace testing_support {

LocalHost local_host() {
    platform::sock_init();  // some systems need the socket layer started
    LocalHost local;
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    local.host_name = name;
    local.dotted = "255.255.255.255";
    local.official_name = "???";
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) {
        return local;
    }
    local.resolves = true;
    const auto* socket_address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    char dotted[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &socket_address->sin_addr, dotted, sizeof dotted);
    local.dotted = dotted;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&socket_address->sin_addr);
    local.address = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
                    std::uint32_t{bytes[2]} << 8 | bytes[3];
    char official[NI_MAXHOST] = {};
    if (::getnameinfo(found->ai_addr, static_cast<socklen_t>(found->ai_addrlen), official,
                      sizeof official, nullptr, 0, NI_NAMEREQD) == 0) {
        local.official_name = std::string(official).substr(0, 131);
    }
    ::freeaddrinfo(found);
    return local;
}

}  // namespace testing_support
