// Configuration files read whole, the same on every system.
#include "platform/config_file.h"

#include <array>
#include <cerrno>
#include <cstdint>

#include "platform/detail/config_file_detail.h"
#include "platform/environment.h"
#include "platform/source_file.h"

namespace platform {
namespace {

ConfigProblem open_problem(const SourceFile& source, std::string_view path) {
    // The kind is judged before the error number, so a directory or device is reported as such
    // whatever error came with it.
    if (source.kind == FileKind::directory || source.kind == FileKind::other) {
        return ConfigProblem::not_regular;
    }
    switch (source.error) {
        case ENOENT:
        case ENOTDIR:
            return ConfigProblem::missing;
        case EACCES:
        case EPERM:
            // The same error comes from a closed file and from a closed directory above it;
            // path_hidden tells the two apart.
            return detail::path_hidden(path) ? ConfigProblem::hidden : ConfigProblem::denied;
        default:
            return ConfigProblem::unreadable;
    }
}

}  // namespace

std::vector<ConfigLocation> tls_config_locations() {
    const auto named = environment_value("VXT_TLS_CONFIG");
    std::vector<ConfigLocation> locations = detail::default_tls_config_locations();
    // A variable set to nothing counts as unset, and the default places stand.
    if (named && !named->empty()) {
        std::erase_if(locations, [](const ConfigLocation& location) {
            return location.role != ConfigRole::site;
        });
        for (ConfigLocation& location : locations) {
            location.role = ConfigRole::site_requirements;
        }
        // Inserted only after the loop above, which would otherwise give the named file the
        // site_requirements role.
        locations.insert(locations.begin(), {*named, true, false, ConfigRole::user});
    }
    return locations;
}

ConfigFile read_config_file(std::string_view path, ConfigAccess access, ConfigOwner owner) {
    // The path is opened once, and the access check, the size and the reads all use this source,
    // so a file put at the path later is not the one read.
    const SourceFile source = open_source(path);
    if (!source.fd.valid()) {
        return {open_problem(source, path), {}, {}};
    }
    if (const ConfigProblem problem = detail::judge_access(source, access, owner);
        problem != ConfigProblem::none) {
        return {problem, {}, {}};
    }
    if (ConfigFile judged = detail::judge_directories(path, source);
        judged.problem != ConfigProblem::none) {
        return judged;
    }
    if (source.size > CONFIG_FILE_LIMIT) {
        return {ConfigProblem::too_large, {}, {}};
    }
    // Read to the end, not to the size found at the open: the file may have
    // grown since, and a byte past the limit tells that it is too large.
    std::string text;
    std::array<std::uint8_t, 16384> chunk;
    // At exactly the limit one more read is made: no byte means the file fits, any byte ends the
    // loop as too large.
    while (text.size() <= CONFIG_FILE_LIMIT) {
        // The offset is what has been gathered so far, so a short read is simply continued.
        const long count = read_source_at(source, text.size(), chunk);
        if (count < 0) {
            return {ConfigProblem::unreadable, {}, {}};
        }
        if (count == 0) {
            return {ConfigProblem::none, std::move(text), {}};
        }
        text.append(reinterpret_cast<const char*>(chunk.data()), static_cast<std::size_t>(count));
    }
    return {ConfigProblem::too_large, {}, {}};
}

}  // namespace platform
