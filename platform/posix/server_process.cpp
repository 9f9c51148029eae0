// The server's processes on POSIX: the self-spawn, the identity drop and the
// ends of children.
#include "platform/server_process.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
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

// Writes the error number to report and ends the child: async-signal-safe.
[[noreturn]] void child_fails(int report, int error) {
    const ssize_t written = ::write(report, &error, sizeof error);
    static_cast<void>(written);
    ::_exit(127);
}

// In the child, between the fork and the exec: only async-signal-safe calls.
// Each kept descriptor is first copied above base (above every place one
// goes to), so that no move overwrites one not yet moved; then each copy
// goes to its place. copies has room for them.
[[noreturn]] void run_child(const SpawnRequest& request, char* const* argv, char* const* envp,
                            int report, int base, std::span<int> copies) {
    const int moved_report = ::fcntl(report, F_DUPFD_CLOEXEC, base);
    if (moved_report < 0) {
        child_fails(report, errno);
    }
    report = moved_report;
    const std::size_t count = request.keep_fds.size();
    for (std::size_t i = 0; i < count; ++i) {
        copies[i] = ::fcntl(request.keep_fds[i], F_DUPFD_CLOEXEC, base);
        if (copies[i] < 0) {
            child_fails(report, errno);
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (::dup2(copies[i], 3 + static_cast<int>(i)) < 0) {
            child_fails(report, errno);
        }
    }
    const auto first_closed = static_cast<unsigned>(3 + count);
    const auto report_number = static_cast<unsigned>(report);
    if ((first_closed < report_number && ::close_range(first_closed, report_number - 1, 0) != 0) ||
        ::close_range(report_number + 1, ~0U, 0) != 0) {
        child_fails(report, errno);
    }
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    ::sigemptyset(&by_default.sa_mask);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        ::sigaction(signal_number, &by_default, nullptr);  // fails only where it cannot matter
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(argv[0], argv, envp);
    child_fails(report, errno);
}

}  // namespace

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
    // The child writes to it only when the exec failed; its close on the
    // exec is the news that the program runs.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        child.error = failure("pipe", errno);
        return child;
    }
    Fd report_read(report[0]);
    Fd report_write(report[1]);
    // Above every place a kept descriptor goes.
    const int base = 3 + static_cast<int>(request.keep_fds.size());
    std::vector<int> copies(request.keep_fds.size());
    const pid_t pid = ::fork();
    if (pid < 0) {
        child.error = failure("fork", errno);
        return child;
    }
    if (pid == 0) {
        run_child(request, argv.data(), envp.data(), report_write.get(), base, copies);
    }
    report_write.reset();
    int error = 0;
    ssize_t got;
    do {
        got = ::read(report_read.get(), &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    if (got == 0) {
        child.pid = pid;
        return child;
    }
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    child.error = failure("exec " + std::string(request.program), got > 0 ? error : EIO);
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
    drop.outcome = IdentityDrop::Outcome::dropped;
    return drop;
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
