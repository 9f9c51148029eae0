/*
 * Settles whether a host is reached over TLS, and with what, before anything connects.
 * plan_destination() decides by the name; when that leaves the host in the clear with files still
 * to search, plan_for_address() decides again once the address is known. Both pass their decision
 * to take_decision(), which fills the Destination and loads its TLS context. A configuration
 * problem ends up in destination.error, possibly with tls already true, so error has to be looked
 * at first.
 */
#include "core/net/destination.h"

#include <optional>
#include <string>
#include <utility>

#include "core/wire/dotted.h"
#include "core/wire_trace/wire_trace.h"

namespace net {
namespace {

// The configuration line that names the file a load problem concerns.
std::string load_error(const tls_config::HostSettings& settings,
                       const platform::TlsClientSetup& setup) {
    const tls_config::Block& block = settings.block;
    const auto named = [&](std::string_view keyword,
                           const std::optional<tls_config::NamedFile>& file) {
        // file is dereferenced unchecked: setup.problem may name only a file that the block really
        // gives.
        return tls_config::configuration_error(
            settings.config_path, file->line,
            std::string(keyword) + " " + file->resolved + ": " + setup.reason);
    };
    switch (setup.problem) {
        case platform::TlsFileProblem::trust:
            return named("ca", block.ca);
        case platform::TlsFileProblem::certificate:
            return named("cert", block.cert);
        case platform::TlsFileProblem::key:
            return named("key", block.key);
        // No single file is to blame in these cases, so the error points at the block's tls line
        // instead.
        case platform::TlsFileProblem::none:
        case platform::TlsFileProblem::library:
            break;
    }
    return tls_config::configuration_error(settings.config_path, block.tls_line, setup.reason);
}

constexpr tls_config::TlsAbilities ABILITIES = {platform::TLS_CLIENT_AVAILABLE,
                                                platform::TLS_CLIENT_CERTIFICATES_AVAILABLE};

// The trace's line for a decision for TLS: the block that made it, and the
// address when that chose it.
void trace_decision(const Destination& destination, std::string_view address) {
    // Tested first so that the strings below are not built for nothing.
    if (!wire_trace::active()) {
        return;
    }
    const tls_config::HostSettings& settings = destination.settings;
    wire_trace::event({"tls configuration ", settings.config_path, ":",
                       std::to_string(settings.block.line), " makes TLS for ", destination.host,
                       address.empty() ? std::string() : ", at " + std::string(address),
                       settings.required_by_site ? " (tls required)" : ""});
}

// Takes a decision into the destination, its TLS context loaded from the
// files that were read for it.
void take_decision(Destination& destination, tls_config::HostDecision decision,
                   std::string_view address = {}) {
    // Taken over before the outcome is looked at, because a decision in the clear is the one whose
    // remaining files plan_for_address() needs.
    destination.address_search = std::move(decision.address_search);
    if (decision.outcome == tls_config::Outcome::error) {
        destination.error = std::move(decision.error);
        return;
    }
    if (decision.outcome != tls_config::Outcome::tls) {
        return;
    }
    destination.tls = true;
    destination.settings = std::move(decision.settings);
    // Traced before the files are loaded, so the trace names the deciding block even when loading
    // then fails.
    trace_decision(destination, address);
    const tls_config::HostSettings& settings = destination.settings;
    // Tells a file that was not named (no value) from one that was named but is empty. The view
    // owns nothing; it points into destination.settings, which outlives the load below.
    const auto given = [](const std::optional<tls_config::NamedFile>& file,
                          const std::string& pem) {
        return file ? std::optional<std::string_view>(pem) : std::nullopt;
    };
    platform::TlsClientSetup setup = platform::load_tls_client(
        {given(settings.block.ca, settings.ca_pem), given(settings.block.cert, settings.cert_pem),
         settings.key_pem, settings.block.min_version});
    if (!setup.context.valid()) {
        // The library's own words go only to the trace; the error is made from setup.reason.
        if (!setup.library_words.empty()) {
            wire_trace::event({"tls: not available: ", setup.library_words});
        }
        destination.error = load_error(settings, setup);
        return;
    }
    destination.context = std::move(setup.context);
}

}  // namespace

std::uint16_t Destination::port_for(std::uint16_t port) const {
    return tls ? tls_config::map_port(settings.block.ports, port) : port;
}

Destination plan_destination(std::string_view host) {
    Destination destination;
    destination.host = std::string(host);
    // host has to be set by now, since the trace line of the decision prints it.
    take_decision(destination, tls_config::decide_for_host(host, ABILITIES));
    return destination;
}

bool plan_for_address(Destination& destination, platform::Ipv4Address address,
                      std::string_view canonical_name) {
    // A host already on TLS, or with no files left to search, keeps its first decision; the result
    // then only repeats whether that one ended in an error.
    if (destination.tls || destination.address_search.empty()) {
        return destination.error.empty();
    }
    tls_config::HostDecision by_name;
    // Hands on what the search by name left over. The destination's own search is moved from here
    // and is replaced in take_decision() by the one the new decision returns.
    by_name.address_search = std::move(destination.address_search);
    const std::string dotted = wire::dotted_text(address);
    take_decision(
        destination,
        tls_config::decide_for_address(std::move(by_name), dotted, canonical_name, ABILITIES),
        dotted);
    return destination.error.empty();
}

std::string tls_failure_text(platform::TlsFailure failure, std::string_view host) {
    using platform::TlsFailure;
    switch (failure) {
        case TlsFailure::expired:
            return "certificate has expired";
        case TlsFailure::not_yet_valid:
            return "certificate is not yet valid";
        case TlsFailure::not_trusted:
            return "certificate is not trusted";
        case TlsFailure::name_mismatch:
            return "certificate does not match " + std::string(host);
        case TlsFailure::pin_mismatch:
            return "public key matches no pin";
        case TlsFailure::not_tls:
            return "the server did not answer in TLS";
        case TlsFailure::client_certificate_asked:
            return "the server asked for a client certificate";
        case TlsFailure::client_certificate_refused:
            return "the server refused the client certificate";
        case TlsFailure::timed_out:
            return "no answer within 30 seconds";
        // none shares the general words with failed, so a text comes back for every value.
        case TlsFailure::none:
        case TlsFailure::failed:
            break;
    }
    return "handshake failed";
}

}  // namespace net
