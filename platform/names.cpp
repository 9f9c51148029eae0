// Name resolution and addresses: the same calls on every system.
#include <memory>
#include <string>

#include "platform/detail/socket_system.h"
#include "platform/socket.h"

namespace platform {
namespace {

struct AddressListFreer {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

}  // namespace

namespace detail {

sockaddr_in make_address(Ipv4Address address, std::uint16_t port) {
    sockaddr_in socket_address{};
    socket_address.sin_family = AF_INET;
    socket_address.sin_port = htons(port);
    socket_address.sin_addr.s_addr = htonl(address);
    return socket_address;
}

}  // namespace detail

std::optional<ResolvedName> resolve_name(std::string_view name) {
    const std::string host(name);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type keeps the resolver from listing the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    // Frees the whole list on return, so the address and name are taken from it before then.
    const std::unique_ptr<addrinfo, AddressListFreer> owned(found);
    // The cast holds because the hints admit AF_INET results only.
    const auto* first = reinterpret_cast<const sockaddr_in*>(owned->ai_addr);
    return ResolvedName{ntohl(first->sin_addr.s_addr),
                        owned->ai_canonname != nullptr ? owned->ai_canonname : ""};
}

std::optional<Ipv4Address> resolve_host_name(std::string_view name) {
    const std::optional<ResolvedName> found = resolve_name(name);
    if (!found) {
        return std::nullopt;
    }
    return found->address;
}

std::optional<std::string> official_host_name(Ipv4Address address) {
    const sockaddr_in socket_address = detail::make_address(address, 0);
    char name[NI_MAXHOST];
    // NI_NAMEREQD makes an address without a name fail; otherwise its dotted text would come back
    // as if it were the name.
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&socket_address), sizeof socket_address,
                      name, sizeof name, nullptr, 0, NI_NAMEREQD) != 0) {
        return std::nullopt;
    }
    return std::string(name);
}

Ipv4Address local_host_id() {
    char name[256] = {};
    if (local_host_name(name) != 0) {
        return UNKNOWN_ADDRESS;
    }
    return resolve_host_name(name).value_or(UNKNOWN_ADDRESS);
}

Ipv4Address dotted_to_address(const char* text) {
    // Text that is no address gives 0xFFFFFFFF, the same value as 255.255.255.255.
    return ntohl(::inet_addr(text));
}

}  // namespace platform
