// The host look-ups of both protocols, side by side. They differ on purpose:
// a VXT request carries the local host id and the official name of that id,
// while a V request carries the address that the host's own name resolves
// to. A server name that scans as a dotted address is taken as one, without
// a look-up. Nothing here prints: each caller prints its own lines, those
// that announce a look-up before the look-up starts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/wire/dotted.h"
#include "core/wire_trace/wire_trace.h"
#include "platform/socket.h"

namespace common {

// VXT: the local host id (all ones when unknown); name gets the official
// name of that id ("???" when unknown), cut to name_limit characters.
platform::Ipv4Address local_host_identity(std::string& name, std::size_t name_limit);

// V, first step: the local host's name as the system gives it; none when it
// cannot be read (platform::sock_errno() then tells why).
std::optional<std::string> local_host_name();

// V, second step: the address the name resolves to; a name that does not
// resolve is read as a dotted address (all ones when it is not one either).
// Together the two steps give the local host a V request names.
struct LocalAddress {
    platform::Ipv4Address address = platform::UNKNOWN_ADDRESS;
    bool resolved = false;
};
LocalAddress address_of_host_name(const std::string& name);

// A server's address. A name that scans as a dotted address is converted
// (all ones when its numbers name none: dotted is then true and address
// holds all ones); any other name is looked up, after before_lookup has
// printed what the caller says at that point. No address: the look-up failed.
struct ServerAddress {
    bool dotted = false;
    std::optional<platform::Ipv4Address> address;
    std::string canonical_name;  // the name the look-up found it under, if any
};
template <typename BeforeLookup>
ServerAddress server_address(std::string_view name, BeforeLookup before_lookup) {
    const std::string server(name);
    if (wire::scans_as_dotted_address(server)) {
        const platform::Ipv4Address address = platform::dotted_to_address(server.c_str());
        wire_trace::event({"server ", server, " is an address: ", wire::dotted_text(address)});
        return {true, address, {}};
    }
    before_lookup();
    const std::optional<platform::ResolvedName> found = platform::resolve_name(server);
    const std::optional<platform::Ipv4Address> address =
        found ? std::optional(found->address) : std::nullopt;
    wire_trace::lookup("resolve server", server, address);
    return {false, address, found ? found->canonical_name : std::string()};
}

}  // namespace common
