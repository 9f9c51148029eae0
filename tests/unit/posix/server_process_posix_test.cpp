// The server's processes: a spawned child holds only what it is given, the
// identity drop (as root, in a forked child), and the ends of children.
#include "platform/server_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/signal_watch.h"
#include "tests/support/posix/signal_state.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::IdentityDrop;

// A pipe's two ends, closed on destruction.
struct Pipe {
    platform::Fd read;
    platform::Fd write;
    Pipe() {
        int ends[2];
        // With O_CLOEXEC neither end slips through an exec by itself, so a spawned program has one
        // only if the request keeps it. EXPECT is used because a fatal ASSERT returns from its
        // function, which does not compile in a constructor.
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        read = platform::Fd(ends[0]);
        write = platform::Fd(ends[1]);
    }
};

// Reads to the end of the file, which a pipe reaches only when every copy of its write end is
// closed, in all processes. A caller must first reset its own write end, or this blocks for good.
// A read error ends the loop too and leaves the text so far.
std::string read_all(const platform::Fd& fd) {
    std::string text;
    char buffer[512];
    ssize_t got;
    while ((got = ::read(fd.get(), buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

void write_text(const platform::Fd& fd, const std::string& text) {
    // The texts are far smaller than a pipe's buffer, so one write takes them whole and does not
    // wait for a reader.
    ASSERT_EQ(::write(fd.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// A descriptor moved to a number of the test's choosing, away from the low
// ones, so that the child's renumbering shows.
platform::Fd moved_to(platform::Fd fd, int number) {
    // dup3 closes whatever was open at that number and makes the copy close-on-exec. The old
    // descriptor closes with the parameter fd, so only the new number remains.
    EXPECT_EQ(::dup3(fd.get(), number, O_CLOEXEC), number);
    return platform::Fd(number);
}

using testing_support::SignalState;

TEST(SpawnSelf, TheChildHoldsOnlyTheKeptDescriptorsRenumberedWithSignalsAtDefault) {
    // Declared first and so destroyed last, after the watch below has gone.
    const SignalState restore;
    const platform::SignalWatch watch;  // four signals caught here
    ASSERT_TRUE(watch.valid());
    ::signal(SIGPIPE, SIG_IGN);
    // An ignored signal and a blocked one both outlive an exec, while caught ones go back to
    // default. SIGPIPE and SIGUSR1 therefore reach the probe as set here unless the spawn resets
    // them. The empty "not-default" and "blocked" lines in the report show that it did.
    sigset_t blocked;
    ::sigemptyset(&blocked);
    ::sigaddset(&blocked, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &blocked, nullptr);

    Pipe report;
    Pipe first;
    Pipe second;
    // Written before the spawn, so the text already waits in the pipe when the probe reads. The
    // two texts differ to show which pipe landed at which number.
    write_text(first.write, "from the first\n");
    write_text(second.write, "from the second\n");
    // Given in the other order than their numbers, from high numbers.
    const platform::Fd first_read = moved_to(std::move(first.read), 61);
    // The second pipe has the lower number, 60 against 61. A spawn that placed descriptors by
    // number and not by their order in the list would swap the two texts.
    const platform::Fd second_read = moved_to(std::move(second.read), 60);
    // Open here and not close-on-exec, yet not to be kept.
    const platform::Fd stray(::open("/dev/null", O_RDONLY));
    // If the open had failed, the report would lack this descriptor for the wrong reason.
    ASSERT_TRUE(stray.valid());

    const std::vector<std::string> args{"--probe", "two words"};
    const std::vector<std::string> environment{"ONLY=this"};
    // The position in the list decides the number in the child, counting from 3: the report's
    // write end becomes 3, the first pipe 4 and the second 5.
    const int keep[] = {report.write.get(), first_read.get(), second_read.get()};
    platform::SpawnRequest request;
    request.args = args;
    request.keep_fds = keep;
    request.program = VXT_SPAWN_PROBE;
    // The child's environment is this list and nothing else: the report shows ONLY=this with none
    // of the parent's variables.
    request.environment = environment;
    const platform::ChildProcess child = platform::spawn(request);
    ASSERT_TRUE(child.started()) << child.error;
    // The child has its own copy at 3. While this one stays open, read_all below would never see
    // the end.
    report.write.reset();

    // Read before the wait: a child blocked on a full pipe could not end while its parent only
    // waited for it. The first line lists 0 to 2 and the three kept ones, with no 60, 61 or stray
    // among them.
    EXPECT_EQ(read_all(report.read),
              "fds 0 1 2 3 4 5\n"
              "args --probe two words\n"
              "env ONLY=this\n"
              "not-default\n"
              "blocked\n"
              "inherited 3 4 5\n"
              "read 4 from the first\n"
              "read 5 from the second\n");
    const std::optional<platform::EndedChild> ended = platform::wait_for_child(child.pid);
    ASSERT_TRUE(ended);
    // Checked along with the code because the code means an exit status only when no signal ended
    // the child.
    EXPECT_FALSE(ended->signalled);
    EXPECT_EQ(ended->code, 0);
}

TEST(SpawnSelf, AKeptDescriptorMayAlreadyHaveAnotherKeptOnesPlace) {
    // The data at 3 goes to 4, and the report at 4 goes to 3: moved one by
    // one in order, the report would overwrite the data before it moved.
    // Arranged in a forked child, where 3 and 4 may be taken over whatever
    // the test's runner left there.
    Pipe report;
    Pipe data;
    write_text(data.write, "kept\n");
    // Closed before the fork, so no process holds a write end of this pipe. A reader gets "kept"
    // and then the end, where otherwise the second read of the pipe would block.
    data.write.reset();
    const pid_t spawner = ::fork();
    if (spawner == 0) {
        // The exit codes tell the stages apart: 2 when the descriptors could not be arranged, 1
        // when the spawn or the probe failed. The forked child leaves by _exit, so it never runs
        // the test program's own ending.
        if (::dup2(data.read.get(), 3) != 3 || ::dup2(report.write.get(), 4) != 4) {
            ::_exit(2);
        }
        // The same descriptor twice: two places, one pipe.
        const int keep[] = {4, 3, 3};
        platform::SpawnRequest request;
        // With {4, 3, 3} the old 4 goes to 3, and the old 3 goes to both 4 and 5. The first two
        // are a swap, which no order of single moves can do without a copy kept somewhere else.
        request.keep_fds = keep;
        request.program = VXT_SPAWN_PROBE;
        const platform::ChildProcess child = platform::spawn(request);
        // Only a parent can wait for its child, so the spawner waits for the probe and passes the
        // result up as its own exit code.
        const std::optional<platform::EndedChild> ended =
            child.started() ? platform::wait_for_child(child.pid) : std::nullopt;
        ::_exit(ended && !ended->signalled && ended->code == 0 ? 0 : 1);
    }
    ASSERT_GT(spawner, 0);
    // The spawner's copies close when it exits; this is the last one outside it.
    report.write.reset();
    // 4 and 5 are one pipe, so the text is gone once 4 has been read, and 5 finds only the end.
    // args and env are bare because the request gave neither.
    EXPECT_EQ(read_all(report.read),
              "fds 0 1 2 3 4 5\n"
              "args\n"
              "env\n"
              "not-default\n"
              "blocked\n"
              "inherited 3 4 5\n"
              "read 4 kept\n"
              "read 5 \n");
    const std::optional<platform::EndedChild> ended = platform::wait_for_child(spawner);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, 0);
}

TEST(SpawnSelf, ByDefaultItRunsTheProgramsOwnFile) {
    // This test program, asked for no test: it runs and ends with 0.
    const std::vector<std::string> args{"--gtest_filter=-*"};
    // The filter also stops a recursion: without it the child would run this very test and spawn
    // another copy of itself, and so on.
    const platform::ChildProcess child = platform::spawn_self(args, {});
    ASSERT_TRUE(child.started()) << child.error;
    const std::optional<platform::EndedChild> ended = platform::wait_for_child(child.pid);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(ended->signalled);
    EXPECT_EQ(ended->code, 0);
}

TEST(SpawnSelf, WhatCannotStartIsAnErrorNotAChild) {
    // A number that was open a moment ago and now names nothing: it looks like any other
    // descriptor, unlike -1, and only the system can tell that it is closed.
    const int closed = [] {
        const int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(descriptor);
        return descriptor;
    }();
    struct Case {
        const char* program;
        std::vector<int> keep;
        const char* error_start;
    };
    // Each case has one cause: a path that does not exist, a file that is there but cannot be
    // executed, and a good program with a bad descriptor. The prefix of the error tells the last
    // kind from the first two.
    const Case cases[] = {
        {"/nonexistent/vxt-server", {}, "exec /nonexistent/vxt-server: "},
        {"/dev/null", {}, "exec /dev/null: "},
        {VXT_SPAWN_PROBE, {closed}, "a descriptor to keep: "},
    };
    for (const Case& c : cases) {
        platform::SpawnRequest request;
        request.program = c.program;
        request.keep_fds = c.keep;
        const platform::ChildProcess child = platform::spawn(request);
        EXPECT_FALSE(child.started()) << c.program;
        // rfind with position 0 tests for a prefix. What follows it is left open.
        EXPECT_EQ(child.error.rfind(c.error_start, 0), 0u) << child.error;
    }
    // Nothing was left behind to reap.
    EXPECT_FALSE(platform::reap_ended_child());
}

TEST(EndedChildren, ExitAndSignalAreToldApartWithoutWaiting) {
    // A precondition for the counts below: a child left over from an earlier test would be taken
    // here as one of the two.
    EXPECT_FALSE(platform::reap_ended_child());
    const pid_t exits = ::fork();
    if (exits == 0) {
        ::_exit(7);
    }
    // This child never ends by itself in the test's time, so its end can come only from the kill.
    const pid_t killed = ::fork();
    if (killed == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(exits, 0);
    ASSERT_GT(killed, 0);
    // Still running: nothing to take yet, and the call does not wait.
    std::vector<platform::EndedChild> seen;
    EXPECT_TRUE(platform::kill_child(killed));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The two ends may come in either order and at any time, so the loop asks every 5 ms and gives
    // up after 10 seconds instead of hanging. The results are matched by pid afterwards.
    while (seen.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        if (const std::optional<platform::EndedChild> child = platform::reap_ended_child()) {
            seen.push_back(*child);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ASSERT_EQ(seen.size(), 2u);
    for (const platform::EndedChild& child : seen) {
        if (child.pid == exits) {
            EXPECT_FALSE(child.signalled);
            EXPECT_EQ(child.code, 7);
        } else {
            EXPECT_EQ(child.pid, killed);
            EXPECT_TRUE(child.signalled);
            // For a child ended by a signal the code is the signal's number, not an exit status.
            EXPECT_EQ(child.code, SIGKILL);
        }
    }
    EXPECT_FALSE(platform::reap_ended_child());
    EXPECT_FALSE(platform::wait_for_child(exits));  // taken already
}

// What a forked child saw after its drop, as one line written to a pipe:
// "OUTCOME uid=U gid=G groups=N cwd=DIR passwd=readable|unreachable
// root-again=no|yes error=TEXT".
std::string drop_in_child(const std::string& user, const std::string& root, bool as_nobody_first) {
    Pipe seen;
    // The drop is made in a child because it cannot be taken back: done here, it would leave the
    // rest of the test program without root.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Real, effective and saved ids all change, so no way back to root is left. The groups
        // stay as they were, which is why the caller checks the uid but not the gid.
        if (as_nobody_first && ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(2);
        }
        const IdentityDrop drop = platform::drop_identity(user, root);
        const char* outcome = drop.outcome == IdentityDrop::Outcome::dropped ? "dropped"
                              : drop.outcome == IdentityDrop::Outcome::kept  ? "kept"
                                                                             : "failed";
        char directory[256] = "?";
        const bool have_directory = ::getcwd(directory, sizeof directory) != nullptr;
        static_cast<void>(have_directory);
        // The path is resolved from the process's root directory, so after a move into an empty
        // root the file is not found, although its mode lets anyone read it.
        const bool passwd = ::access("/etc/passwd", R_OK) == 0;
        // Tried before the ids are read for the line below: a drop that could be undone would show
        // as uid=0 as well as root-again=yes.
        const bool root_again = ::setuid(0) == 0;
        // getgroups with size 0 stores nothing and returns how many supplementary groups there
        // are.
        const std::string line =
            std::string(outcome) + " uid=" + std::to_string(::getuid()) +
            " gid=" + std::to_string(::getgid()) +
            " groups=" + std::to_string(::getgroups(0, nullptr)) + " cwd=" + directory +
            " passwd=" + (passwd ? "readable" : "unreachable") +
            " root-again=" + (root_again ? "yes" : "no") + " error=" + drop.error;
        const ssize_t written = ::write(seen.write.get(), line.data(), line.size());
        ::_exit(written == static_cast<ssize_t>(line.size()) ? 0 : 1);
    }
    // Without this the read below would wait for an end that this process itself holds back. The
    // child is waited for afterwards, so that it is not left for a later test to reap.
    seen.write.reset();
    const std::string line = read_all(seen.read);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return line;
}

TEST(IdentityDrop, AsRootInAForkedChild) {
    if (!platform::can_change_identity()) {
        GTEST_SKIP() << "the identity drop needs root (CI runs as root): here it would change "
                        "nothing";
    }
    const std::optional<platform::UserIds> nobody = platform::look_up_user("nobody");
    if (!nobody) {
        GTEST_SKIP() << "the system has no user nobody to drop to";
    }
    const testing_support::TempDir empty_root;
    // Taken from the system's own entry, as the ids of nobody differ between systems.
    const std::string ids =
        "uid=" + std::to_string(nobody->uid) + " gid=" + std::to_string(nobody->gid);
    // A forked child starts in the same directory, so this is what it reports when the drop did
    // not move it.
    const std::string start_cwd = [] {
        char directory[256] = "";
        return std::string(::getcwd(directory, sizeof directory) ? directory : "");
    }();
    // The line is checked in two parts because the number of groups between them depends on who
    // runs the test when no drop took place.
    struct Case {
        const char* what;
        std::string user;
        std::string root;
        std::string expected_start;  // the line up to its groups
        std::string expected_rest;   // from the directory on
    };
    // The failed cases must show a process that is still wholly root: uid and gid 0, the old
    // directory, and root-again=yes. So a chroot that fails must do so before any id changes. With
    // a new root the directory becomes /, without one it stays.
    const Case cases[] = {
        {"into an empty root", "nobody", empty_root.path().string(), "dropped " + ids,
         "cwd=/ passwd=unreachable root-again=no error="},
        {"without a new root", "nobody", "", "dropped " + ids,
         "cwd=" + start_cwd + " passwd=readable root-again=no error="},
        // Looked up before anything changes: nothing did.
        {"an unknown user", "vxt-no-such-user", empty_root.path().string(), "failed uid=0 gid=0",
         "cwd=" + start_cwd + " passwd=readable root-again=yes error=no user vxt-no-such-user"},
        {"root itself", "root", "", "failed uid=0 gid=0",
         "cwd=" + start_cwd + " passwd=readable root-again=yes error=the user root is root"},
        {"a root that is not there", "nobody", "/nonexistent/vxt-root", "failed uid=0 gid=0",
         "cwd=" + start_cwd +
             " passwd=readable root-again=yes error=chroot /nonexistent/vxt-root: No such file "
             "or directory"},
    };
    for (const Case& c : cases) {
        const std::string line = drop_in_child(c.user, c.root, false);
        EXPECT_EQ(line.rfind(c.expected_start + " groups=", 0), 0u) << c.what << ": " << line;
        // Searched for anywhere in the line, since the group count before it has no fixed length.
        EXPECT_NE(line.find(" " + c.expected_rest), std::string::npos) << c.what << ": " << line;
        if (line.rfind("dropped", 0) == 0) {
            // nobody's own group, and no other of root's.
            EXPECT_NE(line.find(" groups=1 "), std::string::npos) << c.what << ": " << line;
        }
    }
}

TEST(IdentityDrop, WithoutTheRightToChangeItChangesNothingAndSaysSo) {
    // Without root the call can be made right here, as it changes nothing in this process. Keeping
    // the identity counts as ok, unlike a failed drop.
    if (::geteuid() != 0) {
        EXPECT_FALSE(platform::can_change_identity());
        const IdentityDrop drop = platform::drop_identity("nobody", "/nonexistent");
        EXPECT_EQ(drop.outcome, IdentityDrop::Outcome::kept);
        EXPECT_TRUE(drop.ok());
        return;
    }
    // As root: the child becomes an ordinary user first.
    const std::string line = drop_in_child("nobody", "/nonexistent", true);
    // The root given does not exist, yet the outcome is kept and not failed: the missing right is
    // noticed before the path matters.
    EXPECT_EQ(line.rfind("kept uid=65534 ", 0), 0u) << line;
    EXPECT_NE(line.find(" passwd=readable root-again=no error="), std::string::npos) << line;
}

TEST(FileMask, SetAndGivenBack) {
    // Setting a mask returns the one before it. The second call puts the old mask back and must
    // return the 027 set here.
    const unsigned before = platform::set_file_mask(027);
    EXPECT_EQ(platform::set_file_mask(before), 027u);
}

}  // namespace
