#include "core/common/host_lookup.h"

#include <array>

namespace host_lookup {
namespace {

constexpr std::size_t HOST_NAME_BUFFER = 256;

}  // namespace

platform::Ipv4Address local_host_identity(std::string& name, std::size_t name_limit) {
    name = "???";
    const platform::Ipv4Address id = platform::local_host_id();
    if (id == platform::UNKNOWN_ADDRESS) {
        return id;
    }
    if (auto official = platform::official_host_name(id)) {
        name = official->substr(0, name_limit);
    }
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
    if (const auto address = platform::resolve_host_name(name)) {
        return {*address, true};
    }
    return {platform::dotted_to_address(name.c_str()), false};
}

}  // namespace host_lookup
