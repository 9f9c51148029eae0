// Configuration files on POSIX: the XDG places, and who may have written a file.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/config_file.h"
#include "platform/config_file_detail.h"
#include "platform/environment.h"

namespace platform {

bool is_absolute_path(std::string_view path) {
    // A backslash separates directories here too (see native_path).
    return !path.empty() && (path.front() == '/' || path.front() == '\\');
}

namespace detail {

std::vector<ConfigLocation> default_tls_config_locations() {
    std::vector<ConfigLocation> locations;
    // A relative XDG_CONFIG_HOME is no place at all, as the XDG rules say.
    const auto xdg = environment_value("XDG_CONFIG_HOME");
    const auto home = environment_value("HOME");
    if (xdg && !xdg->empty() && xdg->front() == '/') {
        locations.push_back({*xdg + "/vxt/tls.conf", false, true});
    } else if (home && !home->empty()) {
        locations.push_back({*home + "/.config/vxt/tls.conf", false, true});
    }
    locations.push_back({"/etc/vxt/tls.conf", false, false});
    return locations;
}

bool path_hidden(std::string_view path) {
    struct stat st;
    return ::stat(std::string(path).c_str(), &st) != 0 && errno == EACCES;
}

// Judged on the descriptor that is then read, so that the file checked is
// the file read: a name swapped in between cannot slip another file in.
// Links are followed: a site may well link its CA file from the system's
// certificate directory, and what counts is who may change the file reached.
ConfigProblem judge_access(const SourceFile& file, ConfigAccess access) {
    struct stat st;
    if (::fstat(file.fd.get(), &st) != 0) {
        return ConfigProblem::unreadable;
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        return ConfigProblem::foreign_owner;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return ConfigProblem::writable_by_others;
    }
    if (access == ConfigAccess::private_ && (st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        return ConfigProblem::readable_by_others;
    }
    return ConfigProblem::none;
}

}  // namespace detail
}  // namespace platform
