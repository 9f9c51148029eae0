// Where a run connects and how: the server's name as typed, and the TLS the
// configuration asks for it, settled (files read, checked and loaded)
// before any connection is made: first by the name, then by the address
// found for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/tls_config/host_settings.h"
#include "platform/socket.h"
#include "platform/tls_client.h"

namespace net {

struct Destination {
    std::string host;  // the server's name exactly as typed
    bool tls = false;
    tls_config::HostSettings settings;   // with tls
    platform::TlsClientContext context;  // with tls: loaded from settings
    // A configuration error ("TLS configuration ..."): nothing may be connected.
    std::string error;
    // In the clear by its name: the files its address is still looked for in.
    tls_config::AddressSearch address_search;

    // The port a connection meant for port goes to.
    std::uint16_t port_for(std::uint16_t port) const;
};

// Reads the configuration for host and loads what its block names; a
// certificate or key the TLS library cannot use is a configuration error
// like any other, naming the file and the line that names it.
Destination plan_destination(std::string_view host);

// Then, once the name has given its address (and the name the look-up
// found it under, if any), the decision by them (see
// tls_config::decide_for_address), with the block's files loaded as above. False
// when that is a configuration error (in destination.error).
[[nodiscard]] bool plan_for_address(Destination& destination, platform::Ipv4Address address,
                                    std::string_view canonical_name = {});

// The fixed words for why TLS failed, the same on every system; a mismatch
// names host, the name the certificate was checked for (the block's
// verify-name, else the server's name as typed).
std::string tls_failure_text(platform::TlsFailure failure, std::string_view host);

}  // namespace net
