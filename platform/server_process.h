// The server's processes: a child started as a fresh run of the program's own
// file with only the descriptors it is given, the identity a process drops to
// for good, and the ends of children. POSIX only; linked by vxt-server and
// the tests, never by the client programs.
//
// Error convention: every call reports by its result. A failure's words
// (the step that failed and the system's text) come back as text; nothing
// here sets sock_errno().
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// The program's own file: what spawn_self runs unless told otherwise.
inline constexpr std::string_view OWN_PROGRAM = "/proc/self/exe";

// A started child: its process id, or -1 and why it did not start.
struct ChildProcess {
    int pid = -1;
    std::string error;
    bool started() const { return pid > 0; }
};

// What to start. program is run with argv[0] set to program and args after
// it, and with exactly environment (NAME=value entries; none by default) as
// its environment.
struct SpawnRequest {
    std::span<const std::string> args;
    std::span<const int> keep_fds;
    std::string_view program = OWN_PROGRAM;
    std::span<const std::string> environment;
};

// Forks and runs request.program. In the child, descriptors 0, 1 and 2 stay
// as they are, keep_fds[i] becomes descriptor 3 + i (an entry may repeat or
// already have its number), and every other descriptor is closed; every
// signal is back at its default disposition and none is blocked. Only
// async-signal-safe calls run between the fork and the exec, so a parent with
// threads may call it. Returns once the exec has been made or has failed:
// a program that could not be run is an error here, never a child that
// exits.
[[nodiscard]] ChildProcess spawn(const SpawnRequest& request);

// spawn() of the program's own file with an empty environment.
[[nodiscard]] ChildProcess spawn_self(std::span<const std::string> args,
                                      std::span<const int> keep_fds);

// True when this process may change its identity and root (it runs as root).
// When false, the server runs all its processes as the caller.
bool can_change_identity();

// How an identity drop went: dropped, or kept (the process cannot change
// identity, so nothing changed: the caller runs on as itself), or failed
// with error saying which step.
struct IdentityDrop {
    enum class Outcome { dropped, kept, failed };
    Outcome outcome = Outcome::failed;
    std::string error;
    bool ok() const { return outcome != Outcome::failed; }
};

// Drops for good to user's identity: the user is looked up first (its ids
// and groups, while the system's files can still be read); then, when
// new_root is not empty, the process changes its root to new_root and its
// directory to "/"; then it takes the user's supplementary groups, its group
// and its user id, and checks that it cannot take back user 0. When
// can_change_identity() is false this changes nothing and says kept. A
// failure after the first change leaves the process in between: the caller
// must end it.
[[nodiscard]] IdentityDrop drop_identity(std::string_view user, std::string_view new_root);

// Keeps what the process holds (keys, hashes, passwords) out of core dumps
// and from other processes of its user: no core file, and the process may
// not be traced or read through /proc by them. An identity drop does it
// again, as the change of identity resets the flag. False on failure.
[[nodiscard]] bool keep_out_of_core_dumps();

// A user's ids, as the system's user database gives them; none when the
// user is not there.
struct UserIds {
    unsigned uid = 0;
    unsigned gid = 0;
};
std::optional<UserIds> look_up_user(std::string_view user);

// Sets the process's file mode creation mask; returns the previous one.
unsigned set_file_mask(unsigned mask);

// How a child ended: its exit status, or the signal that ended it.
struct EndedChild {
    int pid = -1;
    bool signalled = false;
    int code = 0;  // the exit status, or the signal's number when signalled
};

// A child that has ended, taken from the system's table without waiting;
// none when no child has ended (or there is none).
std::optional<EndedChild> reap_ended_child();

// Waits for that child to end and takes it; none when pid is no child of ours.
std::optional<EndedChild> wait_for_child(int pid);

// Asks a child to end (SIGTERM), or ends it at once (SIGKILL); false when
// there is no such process.
bool ask_child_to_end(int pid);
bool kill_child(int pid);

}  // namespace platform
