#include "core/tls/host_settings.h"

#include <optional>
#include <utility>
#include <vector>

namespace tls {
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

// Why a file read cannot be used: its problem, and the directory or link on
// the way to it that has it when one does.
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

struct ParsedFile {
    std::string path;
    std::vector<Block> blocks;
    platform::ConfigOwner owner;  // the file's, and that of the files it names
};

platform::ConfigOwner owner_of(const platform::ConfigLocation& location) {
    return location.system ? platform::ConfigOwner::system : platform::ConfigOwner::user;
}

// "~" in the user's file is the home the password database gives (as
// ssh_config reads it), not HOME.
Tilde tilde_of(const platform::ConfigLocation& location) {
    return location.system ? Tilde{} : Tilde{true, platform::home_directory().value_or("")};
}

// Reads the file a block names into pem; an error names the file, and the
// configuration's line that names it.
std::optional<HostDecision> read_named(const ParsedFile& config, std::string_view keyword,
                                       const std::optional<NamedFile>& file,
                                       platform::ConfigAccess access, std::string& pem) {
    if (!file) {
        return std::nullopt;
    }
    platform::ConfigFile read = platform::read_config_file(file->resolved, access, config.owner);
    if (read.problem != platform::ConfigProblem::none) {
        return line_error(config.path, file->line,
                          std::string(keyword) + " " + file->resolved + ": " + reason_of(read));
    }
    pem = std::move(read.text);
    return std::nullopt;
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
    std::vector<ParsedFile> files;
    for (const platform::ConfigLocation& location : locations) {
        platform::ConfigFile read = platform::read_config_file(
            location.path, platform::ConfigAccess::shared, owner_of(location));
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
        Parsed parsed = parse(read.text, directory_of(location.path), tilde_of(location));
        if (parsed.error) {
            return line_error(location.path, parsed.error->line, parsed.error->reason);
        }
        files.push_back({location.path, std::move(parsed.blocks), owner_of(location)});
    }

    for (ParsedFile& file : files) {
        const Block* block = find_block(file.blocks, host);
        if (block == nullptr) {
            continue;
        }
        if (!block->tls) {
            return {};
        }
        if (!abilities.tls) {
            return line_error(file.path, block->tls_line, "this build has no TLS");
        }
        if (!abilities.client_certificates && block->cert) {
            return line_error(file.path, block->cert->line,
                              "this build has no client certificates");
        }
        HostDecision decision;
        decision.outcome = Outcome::tls;
        HostSettings& settings = decision.settings;
        settings.config_path = file.path;
        settings.block = *block;
        using platform::ConfigAccess;
        if (auto failed =
                read_named(file, "ca", block->ca, ConfigAccess::shared, settings.ca_pem)) {
            return std::move(*failed);
        }
        if (auto failed =
                read_named(file, "cert", block->cert, ConfigAccess::shared, settings.cert_pem)) {
            return std::move(*failed);
        }
        if (auto failed =
                read_named(file, "key", block->key, ConfigAccess::private_, settings.key_pem)) {
            return std::move(*failed);
        }
        return decision;
    }
    return {};
}

HostDecision decide_for_host(std::string_view host, TlsAbilities abilities) {
    return decide_for_host(host, platform::tls_config_locations(), abilities);
}

std::uint16_t connection_port(const HostDecision& decision, std::uint16_t port) {
    return decision.outcome == Outcome::tls ? map_port(decision.settings.block.ports, port) : port;
}

}  // namespace tls
