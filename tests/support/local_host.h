// What this machine's name and address are, found straight through the C
// library: the expectations of the tests must not come from the code under test.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace testing_support {

struct LocalHost {
    std::string host_name;                // as gethostname gives it
    bool resolves = false;                // the name has an IPv4 address
    std::string dotted;                   // that address, "255.255.255.255" when none
    std::uint32_t address = 0xFFFFFFFFu;  // the same, first number most significant
    std::string official_name;            // the address's name, "???" when none
};

inline LocalHost local_host() {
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
    if (::getnameinfo(found->ai_addr, found->ai_addrlen, official, sizeof official, nullptr, 0,
                      NI_NAMEREQD) == 0) {
        local.official_name = std::string(official).substr(0, 131);
    }
    ::freeaddrinfo(found);
    return local;
}

}  // namespace testing_support
