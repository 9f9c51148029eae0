// Configuration files on POSIX: the XDG places, and who may have written a
// file or may replace it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/config_file.h"
#include "platform/config_file_detail.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace platform {
namespace {

// A name the C library allocated (getcwd, realpath), freed once.
using AllocatedName = std::unique_ptr<char, decltype(&std::free)>;

// Who may add, remove or rename names in a directory: as for a shared file,
// but a root's sticky directory (such as /tmp) passes, since there no one
// may remove or rename what another user put in it.
ConfigProblem judge_directory(const std::string& directory) {
    struct stat st;
    if (::stat(directory.c_str(), &st) != 0) {
        return ConfigProblem::unreadable;
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        return ConfigProblem::foreign_owner;
    }
    const bool roots_sticky = st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !roots_sticky) {
        return ConfigProblem::writable_by_others;
    }
    return ConfigProblem::none;
}

// Each directory above an absolute path, from its own up to "/", by name:
// a link to a directory counts as the directory it reaches.
ConfigFile judge_directories_above(std::string path) {
    while (path != "/") {
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos) {
            return {ConfigProblem::unreadable, {}, {}};
        }
        path.erase(slash == 0 ? 1 : slash);
        while (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        if (const ConfigProblem problem = judge_directory(path); problem != ConfigProblem::none) {
            return {problem, {}, path};
        }
    }
    return {};
}

// path as an absolute name in this system's form; empty when the current
// directory cannot be named.
std::string absolute_native(std::string_view path) {
    std::string name = native_path(path);
    if (!name.empty() && name.front() == '/') {
        return name;
    }
    const AllocatedName current(::getcwd(nullptr, 0), &std::free);
    return current ? std::string(current.get()) + "/" + name : std::string();
}

}  // namespace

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

// Both ways to the file: the directories named on its path (among them the
// one holding a link that was followed) and those of the file reached.
ConfigFile judge_directories(std::string_view path, const SourceFile& file) {
    const std::string given = absolute_native(path);
    if (given.empty()) {
        return {ConfigProblem::unreadable, {}, {}};
    }
    if (ConfigFile judged = judge_directories_above(given); judged.problem != ConfigProblem::none) {
        return judged;
    }
    // The resolved name must still reach the file opened, or its directories
    // would be another file's.
    const AllocatedName resolved(::realpath(given.c_str(), nullptr), &std::free);
    struct stat named;
    struct stat opened;
    if (!resolved || ::stat(resolved.get(), &named) != 0 || ::fstat(file.fd.get(), &opened) != 0 ||
        named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
        return {ConfigProblem::unreadable, {}, {}};
    }
    return judge_directories_above(resolved.get());
}

// A link still at the name means a file was meant to be there; a directory
// that would hold it, when there, counts as for a file that is there.
ConfigFile judge_absence(std::string_view path, ConfigProblem problem) {
    const std::string given = absolute_native(path);
    struct stat st;
    if (given.empty()) {
        return {ConfigProblem::unreadable, {}, {}};
    }
    if (::lstat(given.c_str(), &st) == 0) {
        return {ConfigProblem::link_to_nothing, {}, {}};
    }
    const std::string directory = given.substr(0, given.rfind('/'));
    if (::stat(directory.empty() ? "/" : directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return {problem, {}, {}};
    }
    if (ConfigFile judged = judge_directories_above(given); judged.problem != ConfigProblem::none) {
        return judged;
    }
    const AllocatedName resolved(::realpath(directory.empty() ? "/" : directory.c_str(), nullptr),
                                 &std::free);
    if (!resolved) {
        return {ConfigProblem::unreadable, {}, {}};
    }
    // The directory itself, then those above it.
    if (ConfigFile judged = judge_directories_above(std::string(resolved.get()) + "/-");
        judged.problem != ConfigProblem::none) {
        return judged;
    }
    return {problem, {}, {}};
}

}  // namespace detail
}  // namespace platform
