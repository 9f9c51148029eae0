// The server's processes on POSIX: the self-spawn, the identity drop and the
// ends of children.
#include "platform/server_process.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/source_file.h"

namespace platform {
namespace {

std::string failure(std::string_view step, int error) {
    std::string text(step);
    text += ": ";
    text += std::strerror(error);
    return text;
}

// Pointers to the texts, ending in a null pointer, as exec takes them.
std::vector<char*> pointers_to(std::string_view first, std::span<const std::string> rest,
                               std::string& first_copy) {
    std::vector<char*> pointers;
    if (!first.empty()) {
        first_copy.assign(first);
        pointers.push_back(first_copy.data());
    }
    for (const std::string& text : rest) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// The steps a child takes before its program runs, as posix_spawn takes
// them: each kept descriptor is first copied above every place one goes to
// and above every kept one, so that no move overwrites one not yet moved,
// then each copy goes to its place, and every descriptor above the last
// place is closed.
struct ChildSteps {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    bool actions_made = false;
    bool attributes_made = false;
    int failed = 0;  // the first step's error, when one could not be set

    explicit ChildSteps(std::span<const int> keep_fds) {
        failed = ::posix_spawn_file_actions_init(&actions);
        actions_made = failed == 0;
        if (failed == 0) {
            failed = ::posix_spawnattr_init(&attributes);
            attributes_made = failed == 0;
        }
        const int count = static_cast<int>(keep_fds.size());
        const int highest = keep_fds.empty() ? 0 : *std::ranges::max_element(keep_fds);
        const int base = std::max(3 + count, highest + 1);
        for (int i = 0; i < count && failed == 0; ++i) {
            failed = ::posix_spawn_file_actions_adddup2(&actions, keep_fds[i], base + i);
        }
        for (int i = 0; i < count && failed == 0; ++i) {
            failed = ::posix_spawn_file_actions_adddup2(&actions, base + i, 3 + i);
        }
        if (failed == 0) {
            failed = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3 + count);
        }
        sigset_t every;
        sigset_t none;
        ::sigfillset(&every);
        ::sigemptyset(&none);
        if (failed == 0) {
            failed = ::posix_spawnattr_setsigdefault(&attributes, &every);
        }
        if (failed == 0) {
            failed = ::posix_spawnattr_setsigmask(&attributes, &none);
        }
        if (failed == 0) {
            failed = ::posix_spawnattr_setflags(
                &attributes, static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
        }
    }
    ~ChildSteps() {
        if (actions_made) {
            ::posix_spawn_file_actions_destroy(&actions);
        }
        if (attributes_made) {
            ::posix_spawnattr_destroy(&attributes);
        }
    }
    ChildSteps(const ChildSteps&) = delete;
    ChildSteps& operator=(const ChildSteps&) = delete;
};

}  // namespace

// posix_spawn rather than fork: it shares the parent's memory until the exec
// (a vfork), where a fork copies the page tables of a monitor that may hold
// many connections' threads, and it reports an exec that failed.
ChildProcess spawn(const SpawnRequest& request) {
    ChildProcess child;
    for (const int descriptor : request.keep_fds) {
        if (descriptor < 0 || ::fcntl(descriptor, F_GETFD) < 0) {
            child.error = failure("a descriptor to keep", EBADF);
            return child;
        }
    }
    std::string program_copy;
    const std::vector<char*> argv = pointers_to(request.program, request.args, program_copy);
    std::string unused;
    const std::vector<char*> envp = pointers_to({}, request.environment, unused);
    const ChildSteps steps(request.keep_fds);
    if (steps.failed != 0) {
        child.error = failure("spawn", steps.failed);
        return child;
    }
    pid_t pid = -1;
    const int failed =
        ::posix_spawn(&pid, argv[0], &steps.actions, &steps.attributes, argv.data(), envp.data());
    if (failed != 0) {
        child.error = failure("exec " + std::string(request.program), failed);
        return child;
    }
    child.pid = pid;
    return child;
}

ChildProcess spawn_self(std::span<const std::string> args, std::span<const int> keep_fds) {
    SpawnRequest request;
    request.args = args;
    request.keep_fds = keep_fds;
    return spawn(request);
}

bool can_change_identity() {
    return ::geteuid() == 0;
}

namespace {

// The user's entry, read into storage of our own (getpwnam's is shared).
struct UserEntry {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
    int error = 0;  // 0 with found false: there is no such user
    bool found = false;
};

UserEntry find_user(std::string_view user) {
    UserEntry entry;
    const std::string name(user);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> storage(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd record{};
    passwd* found = nullptr;
    int error;
    while ((error = ::getpwnam_r(name.c_str(), &record, storage.data(), storage.size(), &found)) ==
           ERANGE) {
        storage.resize(storage.size() * 2);
    }
    entry.error = error;
    if (error == 0 && found != nullptr) {
        entry.found = true;
        entry.uid = record.pw_uid;
        entry.gid = record.pw_gid;
        entry.name = record.pw_name;
    }
    return entry;
}

// The user's groups, its own group among them.
std::optional<std::vector<gid_t>> groups_of(const UserEntry& entry) {
    std::vector<gid_t> groups(32);
    int count = static_cast<int>(groups.size());
    while (::getgrouplist(entry.name.c_str(), entry.gid, groups.data(), &count) < 0) {
        if (count <= static_cast<int>(groups.size())) {
            return std::nullopt;
        }
        groups.resize(static_cast<std::size_t>(count));
    }
    groups.resize(static_cast<std::size_t>(count));
    return groups;
}

}  // namespace

std::optional<UserIds> look_up_user(std::string_view user) {
    const UserEntry entry = find_user(user);
    if (!entry.found) {
        return std::nullopt;
    }
    return UserIds{entry.uid, entry.gid};
}

IdentityDrop drop_identity(std::string_view user, std::string_view new_root) {
    IdentityDrop drop;
    if (!can_change_identity()) {
        drop.outcome = IdentityDrop::Outcome::kept;
        return drop;
    }
    const UserEntry entry = find_user(user);
    if (!entry.found) {
        drop.error = entry.error != 0 ? failure("the user " + std::string(user), entry.error)
                                      : "no user " + std::string(user);
        return drop;
    }
    if (entry.uid == 0) {
        drop.error = "the user " + std::string(user) + " is root";
        return drop;
    }
    const std::optional<std::vector<gid_t>> groups = groups_of(entry);
    if (!groups) {
        drop.error = "the groups of " + std::string(user) + " cannot be read";
        return drop;
    }
    if (!new_root.empty()) {
        const std::string root(new_root);
        if (::chroot(root.c_str()) != 0) {
            drop.error = failure("chroot " + root, errno);
            return drop;
        }
        if (::chdir("/") != 0) {
            drop.error = failure("chdir /", errno);
            return drop;
        }
    }
    if (::setgroups(groups->size(), groups->data()) != 0) {
        drop.error = failure("setgroups", errno);
        return drop;
    }
    if (::setresgid(entry.gid, entry.gid, entry.gid) != 0) {
        drop.error = failure("setresgid", errno);
        return drop;
    }
    if (::setresuid(entry.uid, entry.uid, entry.uid) != 0) {
        drop.error = failure("setresuid", errno);
        return drop;
    }
    // For good: neither the user nor the group may be taken back.
    if (::setuid(0) == 0 || ::setgid(0) == 0 || ::geteuid() != entry.uid ||
        ::getegid() != entry.gid) {
        drop.error = "root could be taken back after the drop to " + std::string(user);
        return drop;
    }
    // The change of identity set the dumpable flag to the system's setting.
    if (!keep_out_of_core_dumps()) {
        drop.error = failure("prctl", errno);
        return drop;
    }
    drop.outcome = IdentityDrop::Outcome::dropped;
    return drop;
}

bool keep_out_of_core_dumps() {
    const rlimit none{};
    return ::setrlimit(RLIMIT_CORE, &none) == 0 && ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

unsigned set_file_mask(unsigned mask) {
    return static_cast<unsigned>(::umask(static_cast<mode_t>(mask & 0777u)));
}

namespace {

EndedChild ended(pid_t pid, int status) {
    EndedChild child;
    child.pid = pid;
    child.signalled = WIFSIGNALED(status);
    child.code = child.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
    return child;
}

}  // namespace

std::optional<EndedChild> reap_ended_child() {
    int status;
    pid_t pid;
    do {
        pid = ::waitpid(-1, &status, WNOHANG);
    } while (pid < 0 && errno == EINTR);
    if (pid <= 0) {
        return std::nullopt;
    }
    return ended(pid, status);
}

std::optional<EndedChild> wait_for_child(int pid) {
    int status;
    pid_t got;
    do {
        got = ::waitpid(pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        return std::nullopt;
    }
    return ended(got, status);
}

bool ask_child_to_end(int pid) {
    return pid > 0 && ::kill(pid, SIGTERM) == 0;
}

bool kill_child(int pid) {
    return pid > 0 && ::kill(pid, SIGKILL) == 0;
}

}  // namespace platform
