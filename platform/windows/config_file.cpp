// Configuration files on Windows: the profile's and the machine's
// application data folders.
#include "platform/config_file.h"
#include "platform/detail/config_file_detail.h"
#include "platform/environment.h"

namespace platform {

bool is_absolute_path(std::string_view path) {
    if (!path.empty() && (path.front() == '/' || path.front() == '\\')) {
        return true;
    }
    // A drive letter: "C:\x" is absolute, and "C:x" hangs on that drive's
    // own current directory, never on the configuration file's.
    const bool letter = path.size() >= 2 &&
                        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return letter && path[1] == ':';
}

namespace detail {

std::vector<ConfigLocation> default_tls_config_locations() {
    std::vector<ConfigLocation> locations;
    const struct {
        const char* variable;
        ConfigRole role;
    } places[] = {{"APPDATA", ConfigRole::user}, {"ProgramData", ConfigRole::site}};
    for (const auto& place : places) {
        const auto folder = environment_value(place.variable);
        if (folder && !folder->empty()) {
            // Never hidden here (see path_hidden).
            locations.push_back({*folder + "\\vxt\\tls.conf", false, false, place.role});
        }
    }
    return locations;
}

// Access to a file here is its own access list's business, not its path's.
bool path_hidden(std::string_view) {
    return false;
}

// No check here: who may write or read a file is said by its access list,
// which the owner and mode bits of POSIX do not map onto.

ConfigProblem judge_access(const SourceFile&, ConfigAccess) {
    return ConfigProblem::none;
}

ConfigFile judge_directories(std::string_view, const SourceFile&) {
    return {};
}

}  // namespace detail

ConfigFile judge_absence(std::string_view, ConfigProblem problem) {
    return {problem, {}, {}};
}

}  // namespace platform
