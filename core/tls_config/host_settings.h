// Whether a connection to a server speaks TLS, and how: the configuration
// files read, checked and searched for the server name as typed, in the
// dotted form of the address it converts to, and for the address a name
// resolves to.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/tls_config/tls_config.h"
#include "platform/config_file.h"

namespace tls_config {

struct HostSettings {
    std::string config_path;  // the file whose block decided
    Block block;              // that block, with tls on
    // The PEM texts of the files the block names (empty where it names
    // none), read once from the descriptor whose owner and mode were judged,
    // so that what was checked is what gets loaded.
    std::string ca_pem;
    std::string cert_pem;
    std::string key_pem;
    // The block is the system's, with tls required: it held whatever the
    // user's files decided.
    bool required_by_site = false;
};

// The blocks of one configuration file that was found, its syntax checked.
struct FileBlocks {
    std::string path;
    std::vector<Block> blocks;
    platform::ConfigRole role = platform::ConfigRole::user;
};

// What is left to search once the host's address is known.
struct AddressSearch {
    std::vector<FileBlocks> deciding;  // the files whose first block decides
    std::vector<FileBlocks> site;      // the system's file, for its tls required blocks
    bool empty() const { return deciding.empty() && site.empty(); }
};

enum class Outcome {
    clear,  // no block says tls on: the connection goes as it always has
    tls,    // settings holds how
    error,  // a configuration error: nothing may be connected
};

struct HostDecision {
    Outcome outcome = Outcome::clear;
    HostSettings settings;  // with Outcome::tls
    // With Outcome::error: "TLS configuration FILE:LINE: REASON", or
    // "TLS configuration FILE: REASON" when the file itself cannot be used.
    std::string error;
    // With Outcome::clear: the files that the address the host resolves to
    // is still looked for in (see decide_for_address); none where a block
    // that names the host itself, without a wildcard, settled the clear.
    AddressSearch address_search;
};

// Why a file read_config_file read cannot be used, in the words of an error
// line: its problem, and the directory or link on the way to it that has it
// when one does.
std::string reason_of(const platform::ConfigFile& read);

// "TLS configuration PATH:LINE: REASON", the form of every error that a
// line of a configuration file shows.
std::string configuration_error(std::string_view path, std::size_t line, std::string_view reason);

// Reads every configuration file found at locations (in their order: the
// user's before the system's) and checks its whole syntax; then the first
// block that matches host, searched file by file, decides: a pattern matches
// the host as typed or, when the host converts to an address (127.1 and
// 0x7f.0.0.1 as well as 127.0.0.1), that address's dotted form. When that is
// the clear, the system's file alone is searched the same way, and a block
// of it that says tls required and decides there makes the run TLS all the
// same: a user may choose TLS settings of their own, never the clear.
// Only the deciding block's ca, cert and key files are read and judged. A
// missing file at a location that is not required is skipped; any other
// problem is an error.
struct TlsAbilities {
    bool tls = true;
    bool client_certificates = true;
};
HostDecision decide_for_host(std::string_view host,
                             std::span<const platform::ConfigLocation> locations,
                             TlsAbilities abilities = {true, true});

// The same at the places platform::tls_config_locations() gives.
HostDecision decide_for_host(std::string_view host, TlsAbilities abilities = {true, true});

// The decision once the host's address is known (address in dotted form):
// a decision for the clear that no block made by naming the host itself
// becomes TLS when the first block that matches the address, of those that
// say tls on or name the address itself, says tls on; its files are read
// then. A wildcard's tls off therefore never exempts an address that a tls
// on block covers. A block that says tls on for canonical_name, the name
// the look-up found the host under (a short name completed by the search
// list), decides in the same search; that name only ever makes the run TLS,
// never the clear. The system's tls required blocks are searched for the
// address alike. Any other decision is kept as it is.
HostDecision decide_for_address(HostDecision by_name, std::string_view address,
                                std::string_view canonical_name = {},
                                TlsAbilities abilities = {true, true});

// The port a connection meant for port goes to: mapped by the deciding
// block's port lines under TLS, unchanged otherwise.
std::uint16_t connection_port(const HostDecision& decision, std::uint16_t port);

}  // namespace tls_config
