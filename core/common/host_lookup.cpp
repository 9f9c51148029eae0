#include "core/common/host_lookup.h"

#include <array>

namespace common {
namespace {

constexpr std::size_t HOST_NAME_BUFFER = 256;

}  // namespace

platform::Ipv4Address local_host_identity(std::string& name, std::size_t name_limit) {
    name = "???";
    const platform::Ipv4Address id = platform::local_host_id();
    if (id == platform::UNKNOWN_ADDRESS) {
        wire_trace::event("local host id: none");
        return id;
    }
    if (auto official = platform::official_host_name(id)) {
        name = official->substr(0, name_limit);
    }
    wire_trace::event({"local host id ", wire::dotted_text(id), ", official name ", name});
    return id;
}

std::optional<std::string> local_host_name() {
    std::array<char, HOST_NAME_BUFFER> buffer{};
    if (platform::local_host_name(buffer) != 0) {
        return std::nullopt;
    }
    return std::string(buffer.data());
}

LocalAddress address_of_host_name(const std::string& name) {
    const std::optional<platform::Ipv4Address> address = platform::resolve_host_name(name);
    wire_trace::lookup("resolve local host", name, address);
    if (address) {
        return {*address, true};
    }
    return {platform::dotted_to_address(name.c_str()), false};
}

}  // namespace common
