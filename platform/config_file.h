// The programs' own configuration files: where they are looked for, and
// reading one whole, judged on the open descriptor by who may have written
// it (and, for a private key, who may read it), and by who may replace it in
// the directories that hold it.
//
// Error convention: read_config_file returns the text with
// ConfigProblem::none, or the problem that stopped it and no text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A configuration file, or a file it names, is read no further than this.
inline constexpr std::size_t CONFIG_FILE_LIMIT = 1 << 20;

// What a configuration file's blocks are for.
enum class ConfigRole {
    user,               // the user's file, or the one VXT_TLS_CONFIG names: searched first
    site,               // the system's file: searched after the user's, and its tls
                        // required blocks hold whatever the user's decide
    site_requirements,  // the system's file beside one VXT_TLS_CONFIG names:
                        // only its tls required blocks count
};

// A place where a configuration file may be.
struct ConfigLocation {
    std::string path;
    // Named by the user: a file that is missing or cannot be read there is an
    // error, never a reason to go on without it.
    bool required = false;
    // The user's own place: when a directory on its path may not be searched
    // (a program run as another user, with HOME left as it was), it holds no
    // file. Anywhere else such a path is an error, as an unreadable file is.
    bool absent_when_hidden = false;
    ConfigRole role = ConfigRole::user;
};

// The places of the TLS configuration, in the order they are searched: the
// file VXT_TLS_CONFIG names when it is set and not empty (the one that
// decides, and required), with the system's file for its requirements;
// otherwise the user's file, then the system's. A place whose variable is
// unset is left out.
std::vector<ConfigLocation> tls_config_locations();

// Who else may touch a file for it to be trusted.
enum class ConfigAccess {
    shared,   // others may read it, but only its owner (the caller or root) may write it
    private_  // others may neither read nor write it: a private key
};

// Whose a file must be.
enum class ConfigOwner {
    user,  // the caller's or root's (on Windows not judged: see read_config_file)
    // On Windows: owned by Administrators or SYSTEM, and no one else may
    // write it; a folder such as %ProgramData% lets any user create files.
    // On POSIX as user: only root may write in /etc.
    system
};

enum class ConfigProblem {
    none,
    missing,          // no such file
    denied,           // the caller may not read it
    hidden,           // a directory on its path may not be searched: whether it exists is unknown
    link_to_nothing,  // a link whose file cannot be reached
    not_regular,      // a directory, a device, a FIFO or a socket
    too_large,        // more than CONFIG_FILE_LIMIT bytes
    foreign_owner,    // owned neither by the caller nor by root
    foreign_link,     // a link on the way to it is owned neither by the caller nor by root
    writable_by_others,  // the group or others may write it
    readable_by_others,  // the group or others may read it (ConfigAccess::private_ only)
    not_administrators,  // ConfigOwner::system on Windows: owned by neither Administrators nor
                         // SYSTEM
    writable_by_users,   // ConfigOwner::system on Windows: another account may write it
    unreadable,          // any other failure to open or read it
};

struct ConfigFile {
    ConfigProblem problem = ConfigProblem::none;
    std::string text;  // the whole file, when problem is none
    // With foreign_owner or writable_by_others: the directory that has the
    // problem, when a directory holding the file has it; empty when the file
    // itself has it. With foreign_link: the link.
    std::string directory;
};

// Opens path once (links are followed), judges what was opened, and reads it
// whole. The file, and every directory that holds it, must be owned by the
// caller or root, and neither group nor others may write it; but its group
// may when it is the caller's own and that group has one member, the caller
// (a private group, as with a umask of 002), and a root's sticky directory
// such as /tmp passes. The directories are every one on the way from path to
// the file, links followed one at a time, those that hold a link among them.
// On Windows the owner and the access list are judged for
// ConfigOwner::system alone: elsewhere they are the system's business there.
ConfigFile read_config_file(std::string_view path, ConfigAccess access,
                            ConfigOwner owner = ConfigOwner::user);

// Whether a file that read_config_file found missing or hidden (problem)
// may count as no file at all: not when a link stands at its name (its file
// gone, or closed to the caller), nor when the directory that would hold it
// is there and someone else may change it or one above it, for then someone
// else may have taken the file away. problem itself when it may; the problem
// found, as read_config_file gives one, when not. Always problem on Windows.
ConfigFile judge_absence(std::string_view path, ConfigProblem problem);

// The caller's home directory, where "~/" leads in the user's configuration:
// the password database's entry of the effective user on POSIX (not HOME,
// which a program run under another user may have kept), %USERPROFILE% on
// Windows. None when there is no such entry.
std::optional<std::string> home_directory();

// True when path does not depend on the current directory: relative names in
// a configuration file are joined to the file's directory, absolute ones are
// taken as they are.
bool is_absolute_path(std::string_view path);

}  // namespace platform
