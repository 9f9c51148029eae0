// Configuration files on POSIX: the XDG places, and who may have written a
// file or may replace it.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/config_file.h"
#include "platform/detail/config_file_detail.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/posix/writers_detail.h"

namespace platform {
namespace {

// A name the C library allocated (getcwd, realpath), freed once.
using AllocatedName = std::unique_ptr<char, decltype(&std::free)>;

bool owned_by_caller_or_root(const struct stat& st) {
    return st.st_uid == ::geteuid() || st.st_uid == 0;
}

// Whether an access list beyond the mode bits was read by read_acl (a
// getxattr or fgetxattr of the access ACL). Its named entries show in the
// mode only as the group's bits (the list's mask), so such a file's group
// write may be anyone's: it is never a private group's. A system without
// access lists has none; any other failure counts as one.
template <typename ReadAcl>
bool has_access_list(ReadAcl read_acl) {
    return read_acl() >= 0 || (errno != ENODATA && errno != ENOTSUP);
}

// The one judgement of who may write, for this caller; has_list is asked
// only when a private group's writing is in question.
template <typename HasList>
ConfigProblem judge_for_caller(const struct stat& st, HasList has_list) {
    const uid_t caller = ::geteuid();
    return detail::judge_writers(st, caller, [caller, &has_list](gid_t group) {
        return !has_list() && detail::group_is_callers_alone(group, caller);
    });
}

constexpr const char* ACCESS_ACL = "system.posix_acl_access";

ConfigProblem judge_directory(const std::string& directory) {
    struct stat st;
    if (::stat(directory.c_str(), &st) != 0) {
        return ConfigProblem::unreadable;
    }
    return judge_for_caller(st, [&] {
        return has_access_list(
            [&] { return ::getxattr(directory.c_str(), ACCESS_ACL, nullptr, 0); });
    });
}

// Components of a name, in order, without the empty ones and ".".
void push_components(std::vector<std::string>& pending, std::string_view name) {
    std::vector<std::string> components;
    while (!name.empty()) {
        const std::size_t slash = name.find('/');
        const std::string_view component = name.substr(0, slash);
        if (!component.empty() && component != ".") {
            components.emplace_back(component);
        }
        name.remove_prefix(slash == std::string_view::npos ? name.size() : slash + 1);
    }
    // The next component to go is the last of pending.
    pending.insert(pending.end(), components.rbegin(), components.rend());
}

std::string link_text(const std::string& link) {
    std::array<char, 4096> text;
    const ssize_t length = ::readlink(link.c_str(), text.data(), text.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= text.size()) {
        return {};
    }
    return {text.data(), static_cast<std::size_t>(length)};
}

// Where a walk along a name ended.
struct Walk {
    ConfigFile judged;    // the first directory on the way that fails, with its problem
    std::string reached;  // the last name reached, free of links
    bool whole = false;   // every component was reached: reached is what the name names
};

constexpr int MOST_LINKS = 40;  // as the kernel follows at most

// Follows an absolute name one component at a time, each link too, and
// judges every directory it passes through: those the name lists, those a
// link's text leads through, and those that hold a link, at any depth. The
// names judged are built from directories already reached, so they hold no
// link themselves. The walk stops where a component is not there.
Walk walk_judging_directories(const std::string& path) {
    std::vector<std::string> pending;
    push_components(pending, path);
    std::string current = "/";
    if (const ConfigProblem problem = judge_directory(current); problem != ConfigProblem::none) {
        return {{problem, {}, current}, current, false};
    }
    int links = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        if (name == "..") {
            current.erase(std::max<std::size_t>(current.rfind('/'), 1));
            continue;
        }
        std::string next = current;
        if (next.back() != '/') {
            next += '/';
        }
        next += name;
        struct stat st;
        if (::lstat(next.c_str(), &st) != 0) {
            return {{}, current, false};
        }
        if (S_ISLNK(st.st_mode)) {
            // Its owner may point it elsewhere at any time, even in a
            // sticky directory.
            if (!owned_by_caller_or_root(st)) {
                return {{ConfigProblem::foreign_link, {}, next}, current, false};
            }
            const std::string text = link_text(next);
            if (text.empty() || ++links > MOST_LINKS) {
                return {{ConfigProblem::unreadable, {}, {}}, current, false};
            }
            push_components(pending, text);
            if (text.front() == '/') {
                current.assign(1, '/');  // not = "/": g++ 12 warns falsely of overlap
            }
            continue;
        }
        if (pending.empty()) {
            return {{}, next, true};
        }
        if (!S_ISDIR(st.st_mode)) {
            return {{}, current, false};
        }
        if (const ConfigProblem problem = judge_directory(next); problem != ConfigProblem::none) {
            return {{problem, {}, next}, next, false};
        }
        current = next;
    }
    return {{}, current, true};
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

std::optional<std::string> home_directory() {
    const struct passwd* entry = ::getpwuid(::geteuid());
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] == '\0') {
        return std::nullopt;
    }
    return std::string(entry->pw_dir);
}

namespace detail {

ConfigProblem judge_writers(const struct stat& st, uid_t caller,
                            const PrivateGroup& private_group) {
    if (st.st_uid != caller && st.st_uid != 0) {
        return ConfigProblem::foreign_owner;
    }
    const bool roots_sticky_directory =
        S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0;
    if (roots_sticky_directory || (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
        return ConfigProblem::none;
    }
    // A private group's writing is its one member's, the owner's: a umask
    // of 002 with a group of one's own. Root's files are never so shared.
    const bool private_groups_writing = (st.st_mode & S_IWOTH) == 0 && st.st_uid == caller &&
                                        caller != 0 && private_group(st.st_gid);
    return private_groups_writing ? ConfigProblem::none : ConfigProblem::writable_by_others;
}

bool group_is_callers_alone(gid_t group, uid_t caller) {
    const struct passwd* self = ::getpwuid(caller);
    if (self == nullptr || self->pw_name == nullptr) {
        return false;
    }
    const std::string name = self->pw_name;
    // Every entry of the group database with that number: a second name
    // for the same group (groupadd -o) lends its members the same access.
    bool found = false;
    bool any = false;
    ::setgrent();
    for (const struct group* entry = ::getgrent(); entry != nullptr; entry = ::getgrent()) {
        if (entry->gr_gid != group) {
            continue;
        }
        if (found) {
            ::endgrent();
            return false;
        }
        found = true;
        for (char* const* member = entry->gr_mem; member != nullptr && *member != nullptr;
             ++member) {
            if (name != *member) {
                ::endgrent();
                return false;
            }
            any = true;
        }
    }
    ::endgrent();
    if (!found) {
        return false;
    }
    // Every user whose primary group it is, the whole database through.
    ::setpwent();
    for (const struct passwd* user = ::getpwent(); user != nullptr; user = ::getpwent()) {
        if (user->pw_gid == group) {
            if (user->pw_uid != caller) {
                ::endpwent();
                return false;
            }
            any = true;
        }
    }
    ::endpwent();
    return any;
}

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
    locations.push_back({"/etc/vxt/tls.conf", false, false, ConfigRole::site});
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
// Only root may write in /etc: the system's file is judged as the user's.
ConfigProblem judge_access(const SourceFile& file, ConfigAccess access, ConfigOwner) {
    struct stat st;
    if (::fstat(file.fd.get(), &st) != 0) {
        return ConfigProblem::unreadable;
    }
    const ConfigProblem problem = judge_for_caller(st, [&] {
        return has_access_list([&] { return ::fgetxattr(file.fd.get(), ACCESS_ACL, nullptr, 0); });
    });
    if (problem != ConfigProblem::none) {
        return problem;
    }
    if (access == ConfigAccess::private_ && (st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        return ConfigProblem::readable_by_others;
    }
    return ConfigProblem::none;
}

// Every directory on the way from the name to the file, links followed one
// at a time; the way must end at the very file opened, or those directories
// would be another file's.
ConfigFile judge_directories(std::string_view path, const SourceFile& file) {
    const std::string given = absolute_native(path);
    if (given.empty()) {
        return {ConfigProblem::unreadable, {}, {}};
    }
    const Walk walk = walk_judging_directories(given);
    if (walk.judged.problem != ConfigProblem::none) {
        return walk.judged;
    }
    struct stat named;
    struct stat opened;
    if (!walk.whole || ::stat(walk.reached.c_str(), &named) != 0 ||
        ::fstat(file.fd.get(), &opened) != 0 || named.st_dev != opened.st_dev ||
        named.st_ino != opened.st_ino) {
        return {ConfigProblem::unreadable, {}, {}};
    }
    return {};
}

}  // namespace detail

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
    const Walk walk = walk_judging_directories(given);
    // Another user's directory on the way is that user's place, with no file
    // of the caller's in it (a program run with HOME left as it was); its
    // owner could take away no file that would have passed.
    if (walk.judged.problem != ConfigProblem::none &&
        walk.judged.problem != ConfigProblem::foreign_owner) {
        return walk.judged;
    }
    return {problem, {}, {}};
}

}  // namespace platform
