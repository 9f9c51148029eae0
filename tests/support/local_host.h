// What this machine's name and address are, found straight through the C
// library: the expectations of the tests must not come from the code under test.
#pragma once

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

LocalHost local_host();

// What vmsg prints about this host before it looks at the server.
inline std::string vmsg_preamble() {
    const LocalHost local = local_host();
    return "hostname=(" + local.host_name + ")\n" + (local.resolves ? "" : "gethostbyname KO\n");
}

}  // namespace testing_support
