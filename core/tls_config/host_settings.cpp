#include "core/tls_config/host_settings.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "core/wire/dotted.h"
#include "platform/socket.h"

namespace tls_config {
namespace {

// The reasons a file cannot be used, in the words of an error line.
std::string_view problem_text(platform::ConfigProblem problem) {
    using platform::ConfigProblem;
    switch (problem) {
        case ConfigProblem::none:
            break;
        case ConfigProblem::missing:
            return "no such file";
        case ConfigProblem::denied:
            return "permission denied";
        case ConfigProblem::hidden:
            return "a directory on its path cannot be searched";
        case ConfigProblem::link_to_nothing:
            return "a link to a file that cannot be reached";
        case ConfigProblem::not_regular:
            return "not a regular file";
        case ConfigProblem::too_large:
            return "larger than 1 MiB";
        case ConfigProblem::foreign_owner:
        case ConfigProblem::foreign_link:
            return "owned by another user";
        case ConfigProblem::writable_by_others:
            return "writable by group or others";
        case ConfigProblem::readable_by_others:
            return "readable by group or others";
        case ConfigProblem::not_administrators:
            return "owned by neither Administrators nor SYSTEM";
        case ConfigProblem::writable_by_users:
            return "writable by users other than Administrators and SYSTEM";
        case ConfigProblem::unreadable:
            return "cannot be read";
    }
    return "cannot be read";
}

}  // namespace

std::string reason_of(const platform::ConfigFile& read) {
    const std::string_view text = problem_text(read.problem);
    if (read.directory.empty()) {
        return std::string(text);
    }
    std::string reason =
        read.problem == platform::ConfigProblem::foreign_link ? "link " : "directory ";
    reason.append(read.directory).append(" ").append(text);
    return reason;
}

namespace {

constexpr std::string_view ERROR_START = "TLS configuration ";

HostDecision error(std::string text) {
    HostDecision decision;
    decision.outcome = Outcome::error;
    decision.error = std::move(text);
    return decision;
}

HostDecision line_error(const std::string& path, std::size_t line, std::string_view reason) {
    return error(configuration_error(path, line, reason));
}

// Whose a file must be: the system's file, and the files it names, the
// administrators' on Windows.
platform::ConfigOwner owner_of(platform::ConfigRole role) {
    return role == platform::ConfigRole::user ? platform::ConfigOwner::user
                                              : platform::ConfigOwner::system;
}

// "~" in the user's file is the home the password database gives (as
// ssh_config reads it), not HOME.
Tilde tilde_of(platform::ConfigRole role) {
    return role == platform::ConfigRole::user ? Tilde{true, platform::home_directory().value_or("")}
                                              : Tilde{};
}

// Reads the file a block names into pem; an error names the file, and the
// configuration's line that names it.
std::optional<HostDecision> read_named(const FileBlocks& config, std::string_view keyword,
                                       const std::optional<NamedFile>& file,
                                       platform::ConfigAccess access, std::string& pem) {
    if (!file) {
        return std::nullopt;
    }
    platform::ConfigFile read =
        platform::read_config_file(file->resolved, access, owner_of(config.role));
    if (read.problem != platform::ConfigProblem::none) {
        return line_error(config.path, file->line,
                          std::string(keyword) + " " + file->resolved + ": " + reason_of(read));
    }
    pem = std::move(read.text);
    return std::nullopt;
}

// The forms of a host that a block's pattern may name: as typed, without
// the root's dot a fully qualified name may end in (files.example.com. is
// files.example.com to the look-up) and, when the programs take it as an
// address, that address in dotted form.
std::vector<std::string> forms_of(std::string_view host) {
    std::vector<std::string> forms = {std::string(host)};
    if (const std::string_view name = unrooted(host); name.size() != host.size()) {
        forms.emplace_back(name);
    }
    const platform::Ipv4Address address = platform::dotted_to_address(forms.front().c_str());
    if (address != platform::UNKNOWN_ADDRESS) {
        std::string dotted = wire::dotted_text(address);
        if (dotted != forms.front()) {
            forms.push_back(std::move(dotted));
        }
    }
    return forms;
}

bool pattern_matches(const std::string& pattern, std::span<const std::string> forms) {
    return std::any_of(forms.begin(), forms.end(), [&](const std::string& form) {
        return host_matches(unrooted(pattern), form);
    });
}

bool matches_any(const Block& block, std::span<const std::string> forms) {
    return std::any_of(block.patterns.begin(), block.patterns.end(),
                       [&](const std::string& pattern) { return pattern_matches(pattern, forms); });
}

// A pattern without a wildcard that matches: the block names the host itself.
bool names_itself(const Block& block, std::span<const std::string> forms) {
    return std::any_of(block.patterns.begin(), block.patterns.end(),
                       [&](const std::string& pattern) {
                           return pattern.find_first_of("*?") == std::string::npos &&
                                  pattern_matches(pattern, forms);
                       });
}

struct Found {
    const FileBlocks* file = nullptr;
    const Block* block = nullptr;
};

// The first block, file by file, that wanted says yes to.
template <typename Wanted>
std::optional<Found> first_block(std::span<const FileBlocks> files, Wanted wanted) {
    for (const FileBlocks& file : files) {
        for (const Block& block : file.blocks) {
            if (wanted(block)) {
                return Found{&file, &block};
            }
        }
    }
    return std::nullopt;
}

// The decision for TLS with a block: refused by a build that cannot follow
// it, before any of its files is read; else with its files read and judged.
HostDecision settle(const Found& found, TlsAbilities abilities) {
    const std::string& path = found.file->path;
    const Block& block = *found.block;
    if (!abilities.tls) {
        return line_error(path, block.tls_line, "this build has no TLS");
    }
    if (!abilities.client_certificates && block.cert) {
        return line_error(path, block.cert->line, "this build has no client certificates");
    }
    HostDecision decision;
    decision.outcome = Outcome::tls;
    HostSettings& settings = decision.settings;
    settings.config_path = path;
    settings.block = block;
    settings.required_by_site = block.required && found.file->role != platform::ConfigRole::user;
    using platform::ConfigAccess;
    if (auto failed =
            read_named(*found.file, "ca", block.ca, ConfigAccess::shared, settings.ca_pem)) {
        return std::move(*failed);
    }
    if (auto failed =
            read_named(*found.file, "cert", block.cert, ConfigAccess::shared, settings.cert_pem)) {
        return std::move(*failed);
    }
    if (auto failed =
            read_named(*found.file, "key", block.key, ConfigAccess::private_, settings.key_pem)) {
        return std::move(*failed);
    }
    return decision;
}

// A search of some files by the forms a host is typed in: the block that
// makes it TLS, if one does, and else whether its address may still decide
// (not when a block that names the host itself says tls off).
struct NameSearch {
    std::optional<Found> tls;
    bool address_may_decide = true;
};
NameSearch search_by_name(std::span<const FileBlocks> files, std::span<const std::string> forms) {
    const std::optional<Found> found =
        first_block(files, [&](const Block& block) { return matches_any(block, forms); });
    if (found && found->block->tls) {
        return {found, false};
    }
    return {std::nullopt, !found || !names_itself(*found->block, forms)};
}

// The same by an address: the first block that matches it and says tls on,
// or names it itself, decides; so does one that says tls on for a name the
// look-up gave (names: its forms).
std::optional<Found> search_by_address(std::span<const FileBlocks> files,
                                       std::span<const std::string> forms,
                                       std::span<const std::string> names) {
    const std::optional<Found> found = first_block(files, [&](const Block& block) {
        return (matches_any(block, forms) && (block.tls || names_itself(block, forms))) ||
               (block.tls && matches_any(block, names));
    });
    return found && found->block->tls ? found : std::nullopt;
}

bool requires_tls(const std::optional<Found>& found) {
    return found && found->block->required;
}

}  // namespace

std::string configuration_error(std::string_view path, std::size_t line, std::string_view reason) {
    return std::string(ERROR_START) + std::string(path) + ":" + std::to_string(line) + ": " +
           std::string(reason);
}

HostDecision decide_for_host(std::string_view host,
                             std::span<const platform::ConfigLocation> locations,
                             TlsAbilities abilities) {
    // Every file's syntax is checked before any is searched: a fault shows
    // at once, whichever host is asked for.
    std::vector<FileBlocks> files;
    for (const platform::ConfigLocation& location : locations) {
        platform::ConfigFile read = platform::read_config_file(
            location.path, platform::ConfigAccess::shared, owner_of(location.role));
        // A file that is not there is no file, and so is one in the user's
        // own place that this user cannot even look for (a home directory
        // closed to a program run under another user): only one the user
        // named must be there.
        const bool absent =
            read.problem == platform::ConfigProblem::missing ||
            (read.problem == platform::ConfigProblem::hidden && location.absent_when_hidden);
        if (absent && !location.required) {
            // Unless someone else may have taken it away.
            read = platform::judge_absence(location.path, read.problem);
            if (read.problem == platform::ConfigProblem::missing ||
                read.problem == platform::ConfigProblem::hidden) {
                continue;
            }
        }
        if (read.problem != platform::ConfigProblem::none) {
            return error(std::string(ERROR_START) + location.path + ": " + reason_of(read));
        }
        Parsed parsed = parse(read.text, directory_of(location.path), tilde_of(location.role));
        if (parsed.error) {
            return line_error(location.path, parsed.error->line, parsed.error->reason);
        }
        files.push_back({location.path, std::move(parsed.blocks), location.role});
    }

    AddressSearch search;
    for (FileBlocks& file : files) {
        if (file.role != platform::ConfigRole::user) {
            search.site.push_back(file);
        }
        if (file.role != platform::ConfigRole::site_requirements) {
            search.deciding.push_back(std::move(file));
        }
    }
    const std::vector<std::string> forms = forms_of(host);
    const NameSearch usual = search_by_name(search.deciding, forms);
    if (usual.tls) {
        return settle(*usual.tls, abilities);
    }
    const NameSearch site = search_by_name(search.site, forms);
    if (requires_tls(site.tls)) {
        return settle(*site.tls, abilities);
    }
    HostDecision clear;
    if (usual.address_may_decide) {
        clear.address_search.deciding = std::move(search.deciding);
    }
    if (site.address_may_decide) {
        clear.address_search.site = std::move(search.site);
    }
    return clear;
}

HostDecision decide_for_host(std::string_view host, TlsAbilities abilities) {
    return decide_for_host(host, platform::tls_config_locations(), abilities);
}

HostDecision decide_for_address(HostDecision by_name, std::string_view address,
                                std::string_view canonical_name, TlsAbilities abilities) {
    if (by_name.outcome != Outcome::clear) {
        return by_name;
    }
    const std::vector<std::string> forms = {std::string(address)};
    const std::vector<std::string> names =
        canonical_name.empty() ? std::vector<std::string>{} : forms_of(canonical_name);
    if (const std::optional<Found> found =
            search_by_address(by_name.address_search.deciding, forms, names)) {
        return settle(*found, abilities);
    }
    if (const std::optional<Found> found =
            search_by_address(by_name.address_search.site, forms, names);
        requires_tls(found)) {
        return settle(*found, abilities);
    }
    return {};
}

std::uint16_t connection_port(const HostDecision& decision, std::uint16_t port) {
    return decision.outcome == Outcome::tls ? map_port(decision.settings.block.ports, port) : port;
}

}  // namespace tls_config
