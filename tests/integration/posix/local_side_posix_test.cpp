// What a run leaves on the local side when it is interrupted, limited, or
// writes where it cannot, and what it shows of itself to other processes:
// signals, resource limits, devices and /proc are POSIX's.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "tests/support/local_side_fixture.h"
#include "tests/support/peer_fixture.h"

namespace testing_support {
namespace {

// Every signal that ends a run asynchronously, and the name a trace gives it.
struct EndingSignal {
    int number;
    std::string name;
};
std::vector<EndingSignal> every_ending_signal() {
    return {{SIGHUP, "SIGHUP"},
            {SIGINT, "SIGINT"},
            {SIGQUIT, "SIGQUIT"},
            {SIGTERM, "SIGTERM"},
            {SIGUSR1, "SIGUSR1"},
            {SIGUSR2, "SIGUSR2"},
            {SIGALRM, "SIGALRM"},
            {SIGVTALRM, "SIGVTALRM"},
            {SIGPROF, "SIGPROF"},
            {SIGXCPU, "SIGXCPU"},
            {SIGPOLL, "SIGPOLL"},
            {SIGPWR, "SIGPWR"},
            {SIGSTKFLT, "SIGSTKFLT"},
            {SIGRTMIN, "SIGRTMIN"},
            {SIGRTMIN + 1, "SIGRTMIN+1"},
            {SIGRTMIN + 12, "SIGRTMIN+12"},
            {SIGRTMAX, "SIGRTMIN+" + std::to_string(SIGRTMAX - SIGRTMIN)}};
}

// SIGQUIT and SIGXCPU dump core where the limit allows: not into the test's directory.
const std::vector<std::string> WITHOUT_CORE_FILE = {"prlimit", "--core=0"};

// A server that sends the three bytes "new" as the file asked for.
void send_three_new_bytes(Connection& c) {
    c.read_exact(VXT_RECORD);
    c.send(followed_by(vxt_reply(0, 3), "new"));
    c.read_to_end();
}

// Reads a FIFO whole on a thread of its own, from when a writer opens it.
class FifoReader {
  public:
    explicit FifoReader(std::string path)
        : path_(std::move(path)), thread_([this] {
              const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
              char buffer[4096];
              ssize_t got = 0;
              while (fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0) {
                  data_.append(buffer, static_cast<std::size_t>(got));
              }
              if (fd >= 0) {
                  ::close(fd);
              }
              done_ = true;
          }) {}
    ~FifoReader() {
        if (thread_.joinable()) {
            finish();
        }
    }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    // What it read; a writer that never came is stood in for, so that it ends.
    std::string finish() {
        while (!done_) {
            const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) {
                ::close(writer);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        thread_.join();
        return data_;
    }

  private:
    std::string path_;
    std::string data_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST_F(LocalSide, LimitedOrInterruptedDownloadLeavesTheOldTargetAsItWas) {
    ProcessId pid;
    const auto signal_it = [&pid](int signal_number) {
        return [&pid, signal_number](Connection& c) {
            ::kill(pid.wait(), signal_number);
            c.read_to_end();
        };
    };
    struct Case {
        std::string name;
        Script script;
        std::vector<std::string> prefix;
        std::string ending;  // how the output ends
        std::string shown;   // a line it shows before
        int exit_status;
        int signal;
        bool named_temporary = false;  // as where no unnamed file can be made
    };
    std::vector<Case> cases = {
        {"a file-size limit of 64 KiB",
         [](Connection& c) {
             c.read_exact(VXT_RECORD);
             c.send(followed_by(vxt_reply(0, 100'000), std::string(100'000, 'n')));
             c.read_to_end();
         },
         {"prlimit", "--fsize=65536"},
         "vxtcopy (receive file) t.bin: rc=661\nvxtcopy rc=661\n",
         "vxt: write error, disk full? Only ",
         661 & 0xFF,
         0},
    };
    for (const EndingSignal& ending : every_ending_signal()) {
        cases.push_back({ending.name, half_a_file(signal_it(ending.number)), WITHOUT_CORE_FILE,
                         "\nvxtcopy: transfer interrupted\n", "VXT: Downloading t.bin...\n", -1,
                         ending.number});
    }
    // Where the new file has a hidden name beside the target, the signal
    // comes once that file is there, and it goes with the run.
    const auto signal_with_named_file = [&](int signal_number) {
        return [&, signal_number](Connection& c) {
            bool named = false;
            for (int poll = 0; poll < 2000 && !named; ++poll) {
                for (const std::string& name : entries()) {
                    named = named || name.starts_with(".vxtcopy-");
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_TRUE(named);
            signal_it(signal_number)(c);
        };
    };
    for (const int signal_number : {SIGQUIT, SIGUSR1, SIGALRM, SIGRTMIN + 4}) {
        cases.push_back({"a named temporary file, signal " + std::to_string(signal_number),
                         half_a_file(signal_with_named_file(signal_number)), WITHOUT_CORE_FILE,
                         "\nvxtcopy: transfer interrupted\n", "VXT: Downloading t.bin...\n", -1,
                         signal_number, true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_old_target("t.bin");
        ScriptedServer server(address_, VXT_TEST_PORT, {c.script});
        RunOptions options;
        options.prefix = c.prefix;
        options.started = pid.recorder();
        if (c.named_temporary) {
            options.env["LD_PRELOAD"] = VXT_SWAP_BEFORE_OPEN;
            options.env["VXT_NO_UNNAMED_FILES"] = "1";
            const char* asan = std::getenv("ASAN_OPTIONS");
            options.env["ASAN_OPTIONS"] =
                std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
        }
        const ProgramResult result = run("vxtcopy", {url("t.bin"), "t.bin"}, options);
        server.finish();
        EXPECT_TRUE(result.out.ends_with(c.ending)) << result.out;
        EXPECT_NE(result.out.find(c.shown), std::string::npos) << result.out;
        EXPECT_EQ(result.exit_status, c.exit_status);
        EXPECT_EQ(result.signal, c.signal);
        EXPECT_EQ(dir_.read("t.bin"), "the old content");
        EXPECT_EQ(mtime("t.bin"), OLD_TIME);
        EXPECT_EQ(entries(), std::set<std::string>{"t.bin"});
    }
}

// A new file that cannot be made beside the target for want of descriptors
// (or inodes, or quota) fails the download; the old target stays.
TEST_F(LocalSide, TemporaryFileThatCannotBeMadeLeavesTheTarget) {
    write_old_target("t.bin");
    ScriptedServer server(address_, VXT_TEST_PORT, {[](Connection& c) {
                              c.read_exact(VXT_RECORD);
                              c.send(followed_by(vxt_reply(0, 3), "new"));
                              c.read_to_end();
                          }});
    RunOptions options;
    options.prefix = {"prlimit", "--nofile=4"};  // the standard three and the connection
    const ProgramResult result = run("vxtcopy", {url("t.bin"), "t.bin"}, options);
    server.finish();
    EXPECT_TRUE(
        result.out.ends_with("Cannot open (t.bin) in write mode, errno=24\n"
                             "vxtcopy (receive file) t.bin: rc=661\nvxtcopy rc=661\n"))
        << result.out;
    EXPECT_EQ(result.exit_status, 661 & 0xFF);
    EXPECT_EQ(dir_.read("t.bin"), "the old content");
    EXPECT_EQ(entries(), std::set<std::string>{"t.bin"});
}

// A user who may write the target but not its directory: the download goes
// to a private file of the temporary directory and is copied into the target
// only when complete; links are never written through.
class UnwritableDirectory : public LocalSide {
  protected:
    UnwritableDirectory() {
        fs::create_directory(dir_ / "tmp");
        fs::create_directory(dir_ / "ro");
        fs::create_directory(dir_ / "elsewhere");
        for (const char* name : {"tmp", "elsewhere"}) {
            fs::permissions(dir_ / name, fs::perms::all);
            give_to_user(dir_ / name);
        }
    }
    ~UnwritableDirectory() override { fs::permissions(dir_ / "ro", fs::perms::owner_all); }
    void SetUp() override {
        LocalSide::SetUp();
        // A build in a directory that nobody may enter cannot be run as nobody.
        const std::string probe = "setpriv --reuid=65534 --regid=65534 --clear-groups test -x '" +
                                  program_path("vxtcopy") + "' -a -x '" + dir_.path().string() +
                                  "'";
        if (::geteuid() == 0 && std::system(probe.c_str()) != 0) {
            GTEST_SKIP()
                << "the build or the test directory is out of an unprivileged user's reach";
        }
    }

    // The directory refuses the user: as root, the user is nobody.
    void close_directory() const {
        fs::permissions(dir_ / "ro", fs::perms::owner_all | fs::perms::group_exec |
                                         fs::perms::others_exec | fs::perms::group_read |
                                         fs::perms::others_read);
        if (::geteuid() != 0) {
            fs::permissions(dir_ / "ro", fs::perms::owner_write, fs::perm_options::remove);
        }
    }
    static void give_to_user(const fs::path& path) {
        if (::geteuid() == 0) {
            EXPECT_EQ(::lchown(path.c_str(), 65534, 65534), 0);
        }
    }
    RunOptions as_user() const {
        RunOptions options;
        if (::geteuid() == 0) {
            options.prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        }
        options.env["TMPDIR"] = dir_ / "tmp";
        return options;
    }
    std::set<std::string> entries_of(const std::string& directory) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_ / directory)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    struct stat status_of(const std::string& name) const {
        struct stat st {};
        ::lstat((dir_ / name).c_str(), &st);
        return st;
    }
};

TEST_F(UnwritableDirectory, CompleteDownloadIsCopiedIntoTheTarget) {
    struct Case {
        std::string name;
        mode_t mode;
        mode_t mode_after;  // a read-only target ends writable, its attribute cleared
    };
    for (const Case& c :
         {Case{"a writable target", 0640, 0640}, Case{"a read-only target", 0444, 0644}}) {
        SCOPED_TRACE(c.name);
        fs::permissions(dir_ / "ro", fs::perms::owner_all);
        write_old_target("ro/t.bin");
        give_to_user(dir_ / "ro/t.bin");
        ::chmod((dir_ / "ro/t.bin").c_str(), c.mode);
        close_directory();
        const struct stat before = status_of("ro/t.bin");
        const std::string data = pattern_bytes(70'000);
        ScriptedServer server(address_, VXT_TEST_PORT, {[&](Connection& connection) {
                                  connection.read_exact(VXT_RECORD);
                                  connection.send(followed_by(
                                      vxt_reply(0, 70'000, (41 << 9) | (7 << 5) | 4, 0), data));
                                  connection.read_to_end();
                              }});
        const ProgramResult result = run("vxtcopy", {url("x"), "ro/t.bin"}, as_user());
        server.finish();
        EXPECT_TRUE(result.out.ends_with("...\nro\\t.bin created, 70000 bytes\n")) << result.out;
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_TRUE(dir_.read("ro/t.bin") == data);
        const struct stat after = status_of("ro/t.bin");
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_mode & 07777, c.mode_after);
        EXPECT_EQ(local_write_time(dir_ / "ro/t.bin").tm_year, 2021 - 1900);
        EXPECT_EQ(entries_of("ro"), std::set<std::string>{"t.bin"});
        EXPECT_EQ(entries_of("tmp"), std::set<std::string>{});
    }
}

TEST_F(UnwritableDirectory, FailuresLeaveTargetAndLinksAsTheyWere) {
    struct Case {
        std::string name;
        std::function<void()> prepare;  // makes ro/t.bin
        Script script;
        std::string ending;
    };
    const auto whole_file = [](Connection& c) {
        c.read_exact(VXT_RECORD);
        c.send(followed_by(vxt_reply(0, 3), "new"));
        c.read_to_end();
    };
    const auto old_file_elsewhere = [&] {
        write_old_target("elsewhere/t.bin");
        give_to_user(dir_ / "elsewhere/t.bin");
    };
    const Case cases[] = {
        {"a server that stops half way",
         [&] {
             write_old_target("ro/t.bin");
             give_to_user(dir_ / "ro/t.bin");
         },
         half_a_file([](Connection&) {}), "vxtcopy (receive file) t.bin: rc=5004\n"},
        {"a symbolic link",
         [&] {
             old_file_elsewhere();
             fs::create_symlink(dir_ / "elsewhere/t.bin", dir_ / "ro/t.bin");
         },
         whole_file, "vxtcopy (receive file) t.bin: rc=661\n"},
        {"a hard link",
         [&] {
             old_file_elsewhere();
             fs::create_hard_link(dir_ / "elsewhere/t.bin", dir_ / "ro/t.bin");
         },
         whole_file,
         "Cannot replace (ro\\t.bin) with the new file, errno=31\n"
         "vxtcopy (receive file) t.bin: rc=661\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::permissions(dir_ / "ro", fs::perms::owner_all);
        fs::remove(dir_ / "ro/t.bin");
        fs::remove(dir_ / "elsewhere/t.bin");
        c.prepare();
        close_directory();
        const struct stat before = status_of("ro/t.bin");
        ScriptedServer server(address_, VXT_TEST_PORT, {c.script});
        const ProgramResult result = run("vxtcopy", {url("t.bin"), "ro/t.bin"}, as_user());
        server.finish();
        EXPECT_TRUE(result.out.ends_with(c.ending +
                                         "vxtcopy rc=" + c.ending.substr(c.ending.rfind('=') + 1)))
            << result.out;
        EXPECT_NE(result.exit_status, 0);
        EXPECT_EQ(dir_.read("ro/t.bin"), "the old content");
        const struct stat after = status_of("ro/t.bin");
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_mtime, before.st_mtime);
        if (fs::exists(dir_ / "elsewhere/t.bin")) {
            EXPECT_EQ(status_of("elsewhere/t.bin").st_mtime, OLD_TIME);
        }
        EXPECT_EQ(entries_of("ro"), std::set<std::string>{"t.bin"});
        EXPECT_EQ(entries_of("tmp"), std::set<std::string>{});
    }
}

// A signal that comes while the complete download is copied into the target
// waits for the copy's end: the target is never left part new, part old.
TEST_F(UnwritableDirectory, SignalDuringTheCopyIntoTheTargetWaitsForItsEnd) {
    constexpr std::uint32_t SIZE = 32 << 20;  // a copy that takes a while
    const std::string data = pattern_bytes(SIZE);
    const std::string target = dir_ / "ro/t.bin";
    for (const int signal_number : {SIGQUIT, SIGUSR1, SIGRTMAX}) {
        SCOPED_TRACE(signal_number);
        fs::permissions(dir_ / "ro", fs::perms::owner_all);
        write_old_target("ro/t.bin");
        give_to_user(dir_ / "ro/t.bin");
        close_directory();
        ProcessId pid;
        bool copying = false;
        ScriptedServer server(address_, VXT_TEST_PORT, {[&](Connection& c) {
                                  c.read_exact(VXT_RECORD);
                                  c.send(followed_by(vxt_reply(0, SIZE), data));
                                  // The copy has begun once the target outgrows its old content.
                                  for (int poll = 0; poll < 5'000'000 && !copying; ++poll) {
                                      struct stat st {};
                                      copying = ::stat(target.c_str(), &st) == 0 && st.st_size > 15;
                                  }
                                  ::kill(pid.wait(), signal_number);
                                  c.read_to_end();
                              }});
        RunOptions options = as_user();
        options.prefix.insert(options.prefix.begin(), WITHOUT_CORE_FILE.begin(),
                              WITHOUT_CORE_FILE.end());
        options.started = pid.recorder();
        const ProgramResult result = run("vxtcopy", {url("t.bin"), "ro/t.bin"}, options);
        server.finish();
        ASSERT_TRUE(copying);
        EXPECT_TRUE(dir_.read("ro/t.bin") == data);
        // Complete when the signal is taken: nothing to tell, nothing to remove.
        EXPECT_EQ(result.out.find("interrupted"), std::string::npos) << result.out;
        EXPECT_TRUE(result.signal == signal_number || result.exit_status == 0) << result.out;
        EXPECT_EQ(entries_of("ro"), std::set<std::string>{"t.bin"});
        EXPECT_EQ(entries_of("tmp"), std::set<std::string>{});
    }
}

// There too, a link to a stream is written through; the link stays.
TEST_F(UnwritableDirectory, LinksToStreamsAreWrittenThrough) {
    ASSERT_TRUE(make_fifo(dir_ / "elsewhere/fifo"));
    give_to_user(dir_ / "elsewhere/fifo");
    for (const std::string& link_to : {std::string("/dev/null"), dir_ / "elsewhere/fifo"}) {
        SCOPED_TRACE(link_to);
        fs::permissions(dir_ / "ro", fs::perms::owner_all);
        fs::remove(dir_ / "ro/t");
        fs::create_symlink(link_to, dir_ / "ro/t");
        close_directory();
        FifoReader reader(dir_ / "elsewhere/fifo");
        ScriptedServer server(address_, VXT_TEST_PORT, {send_three_new_bytes});
        const ProgramResult result = run("vxtcopy", {url("x"), "ro/t"}, as_user());
        server.finish();
        EXPECT_TRUE(result.out.ends_with("\nVXT: Downloading x...\n.\nro\\t created, 3 bytes\n"))
            << result.out;
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(reader.finish(), link_to == "/dev/null" ? "" : "new");
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / "ro/t")));
        EXPECT_EQ(entries_of("ro"), std::set<std::string>{"t"});
        EXPECT_EQ(entries_of("tmp"), std::set<std::string>{});
    }
}

// The same users in directories all may write (0777, and sticky 1777): a
// FIFO that another user planted there, or a link to one, never receives
// the download, while the caller's own FIFO, the system's devices and the
// caller's own descriptor of another user's FIFO are written.
using SharedDirectory = UnwritableDirectory;
TEST_F(SharedDirectory, OnlyTheCallersOwnStreamsAreWrittenInPlace) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user's FIFO needs root to be made";
    }
    constexpr uid_t OTHER_USER = 65533;
    fs::create_directory(dir_ / "sticky");
    fs::permissions(dir_ / "sticky", fs::perms::all | fs::perms::sticky_bit);
    const auto make_fifo_of = [&](const std::string& name, uid_t owner) {
        ASSERT_TRUE(make_fifo(dir_ / name));
        fs::permissions(dir_ / name, fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read | fs::perms::group_write |
                                         fs::perms::others_read | fs::perms::others_write);
        ASSERT_EQ(::lchown((dir_ / name).c_str(), owner, owner), 0);
    };
    struct Case {
        std::string name;
        std::string target;    // under the test directory
        std::string fifo;      // the FIFO behind it, read while the program runs
        uid_t fifo_owner;      // its owner
        std::string link_to;   // the target is a link to this; empty: the FIFO itself
        std::string redirect;  // a shell redirection the program starts with
        bool written;
    };
    const std::string other_fifo = dir_ / "elsewhere/other";
    const Case cases[] = {
        {"another user's FIFO", "elsewhere/t", "elsewhere/t", OTHER_USER, "", "", false},
        {"another user's FIFO, sticky directory", "sticky/t", "sticky/t", OTHER_USER, "", "",
         false},
        {"a link to another user's FIFO", "elsewhere/t", "elsewhere/other", OTHER_USER, other_fifo,
         "", false},
        {"the caller's own FIFO", "sticky/t", "sticky/t", 65534, "", "", true},
        {"a link to the caller's own FIFO", "elsewhere/t", "elsewhere/other", 65534, other_fifo, "",
         true},
        {"the caller's descriptor of another user's FIFO", "elsewhere/t", "elsewhere/other",
         OTHER_USER, "/dev/fd/3", "exec \"$@\" 3<>'" + other_fifo + "'", true},
        {"a link to the null device", "elsewhere/t", "", 0, "/dev/null", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"elsewhere/t", "elsewhere/other", "sticky/t"}) {
            fs::remove(dir_ / name);
        }
        std::optional<FifoReader> reader;
        if (!c.fifo.empty()) {
            make_fifo_of(c.fifo, c.fifo_owner);
            reader.emplace(dir_ / c.fifo);
        }
        if (!c.link_to.empty()) {
            fs::create_symlink(c.link_to, dir_ / c.target);
            give_to_user(dir_ / c.target);
        }
        RunOptions options = as_user();
        if (!c.redirect.empty()) {
            options.prefix.insert(options.prefix.end(), {"sh", "-c", c.redirect, "sh"});
        }
        ScriptedServer server(address_, VXT_TEST_PORT, {send_three_new_bytes});
        const ProgramResult result = run("vxtcopy", {url("x"), c.target}, options);
        server.finish();
        std::string shown = c.target;
        shown.replace(shown.find('/'), 1, "\\");
        EXPECT_TRUE(result.out.ends_with(
            c.written ? ".\n" + shown + " created, 3 bytes\n"
                      : "\nVXT: Downloading x...\nCannot open (" + shown +
                            ") in write mode, errno=13\nvxtcopy (receive file) x: rc=661\n"
                            "vxtcopy rc=661\n"))
            << result.out << result.err;
        EXPECT_EQ(result.exit_status, c.written ? 0 : 661 & 0xFF);
        if (reader) {
            EXPECT_EQ(reader->finish(), c.written ? "new" : "");
            EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir_ / c.fifo)));
        }
        EXPECT_EQ(entries_of("tmp"), std::set<std::string>{});
    }
}

// A copy that fails after a read-only target was made writable puts its mode
// back: here no room can be reserved on a small file system.
TEST_F(UnwritableDirectory, FailedCopyRestoresTheReadOnlyMode) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a small file system of its own needs root to mount";
    }
    const std::string small = dir_ / "ro";
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
        GTEST_SKIP() << "no private mount here: " << std::strerror(errno);
    }
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } const unmount{small};
    write_old_target("ro/t.bin");
    give_to_user(dir_ / "ro/t.bin");
    ::chmod((dir_ / "ro/t.bin").c_str(), 0444);
    close_directory();
    const struct stat before = status_of("ro/t.bin");
    const std::string data = pattern_bytes(200'000);
    ScriptedServer server(address_, VXT_TEST_PORT, {[&](Connection& c) {
                              c.read_exact(VXT_RECORD);
                              c.send(followed_by(vxt_reply(0, 200'000), data));
                              c.read_to_end();
                          }});
    const ProgramResult result = run("vxtcopy", {url("x"), "ro/t.bin"}, as_user());
    server.finish();
    EXPECT_TRUE(
        result.out.ends_with("Cannot replace (ro\\t.bin) with the new file, errno=28\n"
                             "vxtcopy (receive file) x: rc=661\nvxtcopy rc=661\n"))
        << result.out;
    EXPECT_EQ(result.exit_status, 661 & 0xFF);
    EXPECT_EQ(dir_.read("ro/t.bin"), "the old content");
    const struct stat after = status_of("ro/t.bin");
    EXPECT_EQ(after.st_mode & 07777, 0444);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
    EXPECT_EQ(entries_of("tmp"), std::set<std::string>{});
}

// An interrupt near the end of a download finds it either before the new
// file took the target's place (the old one kept, the line printed) or after
// it (the new one in place, nothing printed), at whatever moment it comes.
TEST_F(LocalSide, InterruptAroundTheCommitTellsWhatHappened) {
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        write_old_target("t.bin");
        ProcessId pid;
        ScriptedServer server(
            address_, VXT_TEST_PORT, {[&](Connection& c) {
                c.read_exact(VXT_RECORD);
                c.send(followed_by(vxt_reply(0, 3), "new"));
                std::this_thread::sleep_for(std::chrono::microseconds(round * 40));
                ::kill(pid.wait(), SIGTERM);
                c.read_to_end();
            }});
        RunOptions options;
        options.started = pid.recorder();
        const ProgramResult result = run("vxtcopy", {url("t.bin"), "t.bin"}, options);
        server.finish();
        const bool told = result.out.ends_with("\nvxtcopy: transfer interrupted\n");
        if (dir_.read("t.bin") == "new") {
            EXPECT_FALSE(told) << result.out;
        } else {
            EXPECT_EQ(dir_.read("t.bin"), "the old content");
            EXPECT_TRUE(told) << result.out;
        }
        EXPECT_TRUE(result.signal == SIGTERM || result.exit_status == 0) << result.out;
        EXPECT_EQ(entries(), std::set<std::string>{"t.bin"});
    }
}

TEST_F(LocalSide, DownloadIntoAFullDeviceFailsWithTheWriteError) {
    ScriptedServer server(address_, VXT_TEST_PORT, {[](Connection& c) {
                              c.read_exact(VXT_RECORD);
                              c.send(followed_by(vxt_reply(0, 3), "abc"));
                              c.read_to_end();
                          }});
    const ProgramResult result = run("vxtcopy", {url("x"), "/dev/full"});
    EXPECT_EQ(result.out, "Connecting to " + address_ +
                              "...(^C if hang)\nVXT: Downloading x...\n"
                              "vxt: write error, disk full? Only 0 bytes written/3 bytes expected\n"
                              "\n"
                              "vxtcopy (receive file) x: rc=661\n"
                              "vxtcopy rc=661\n");
    EXPECT_EQ(result.exit_status, 661 & 0xFF);
}

TEST_F(LocalSide, TargetThatIsNoRegularFileIsWrittenDirectly) {
    ScriptedServer server(address_, VXT_TEST_PORT, {[](Connection& c) {
                              c.read_exact(VXT_RECORD);
                              c.send(followed_by(vxt_reply(0, 3), "abc"));
                              c.read_to_end();
                          }});
    const ProgramResult result = run("vxtcopy", {url("x"), "/dev/null"});
    EXPECT_TRUE(result.out.ends_with(".\n\\dev\\null created, 3 bytes\n")) << result.out;
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A FIFO with a reader is written in place, and stays a FIFO.
TEST_F(LocalSide, FifoWithAReaderIsWrittenInPlace) {
    ASSERT_TRUE(make_fifo(dir_ / "p"));
    FifoReader reader(dir_ / "p");
    ScriptedServer server(address_, VXT_TEST_PORT, {send_three_new_bytes});
    const ProgramResult result = run("vxtcopy", {url("x"), "p"});
    server.finish();
    EXPECT_TRUE(result.out.ends_with("\nVXT: Downloading x...\n.\np created, 3 bytes\n"))
        << result.out;
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(reader.finish(), "new");
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir_ / "p")));
}

// The in-place path writes only what is still no regular file, and only the
// one found: a FIFO swapped, after every check by name, for a link to
// another file, for that file itself, for a link to a directory or to
// another device leaves each as it was.
TEST_F(LocalSide, InPlaceTargetSwappedAfterTheCheckIsNeverWritten) {
    fs::create_directory(dir_ / "d");
    struct Case {
        std::string name;
        std::function<void()> make_swap;  // what takes the FIFO's place
    };
    const Case cases[] = {
        {"a link to another file", [&] { fs::create_symlink(dir_ / "victim", dir_ / "swap"); }},
        {"that file itself", [&] { fs::create_hard_link(dir_ / "victim", dir_ / "swap"); }},
        {"a link to a directory", [&] { fs::create_symlink(dir_ / "d", dir_ / "swap"); }},
        {"a link to another device", [&] { fs::create_symlink("/dev/null", dir_ / "swap"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "p");
        fs::remove(dir_ / "victim");
        write_old_target("victim");
        ASSERT_TRUE(make_fifo(dir_ / "p"));
        c.make_swap();
        // Held open for reading: a run the swap missed writes the FIFO, not waits.
        const int reader = ::open((dir_ / "p").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        RunOptions options;
        options.env["LD_PRELOAD"] = VXT_SWAP_BEFORE_OPEN;
        options.env["VXT_SWAP_PATH"] = "p";
        options.env["VXT_SWAP_WITH"] = "swap";
        const char* asan = std::getenv("ASAN_OPTIONS");
        options.env["ASAN_OPTIONS"] =
            std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
        ScriptedServer server(address_, VXT_TEST_PORT, {send_three_new_bytes});
        const ProgramResult result = run("vxtcopy", {url("x"), "p"}, options);
        server.finish();
        ::close(reader);
        EXPECT_TRUE(
            result.out.ends_with("\nVXT: Downloading x...\n"
                                 "Cannot open (p) in write mode, errno=116\n"
                                 "vxtcopy (receive file) x: rc=661\nvxtcopy rc=661\n"))
            << result.out << result.err;
        EXPECT_EQ(result.exit_status, 661 & 0xFF);
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "swap")));  // the swap was made
        EXPECT_EQ(dir_.read("victim"), "the old content");
        EXPECT_EQ(mtime("victim"), OLD_TIME);
    }
}

// A link whose end is a stream (a FIFO, a device, the pipe or the socket
// behind /dev/stdout) is written through; the link stays, and so does its end.
TEST_F(LocalSide, LinksToStreamsAreWrittenThrough) {
    ASSERT_TRUE(make_fifo(dir_ / "fifo"));
    fs::create_symlink("/dev/fd/1", dir_ / "hop");
    struct Case {
        std::string name;
        std::string link_to;
        std::string shown;  // what standard output holds of the file
        bool stdout_socket;
    };
    const Case cases[] = {
        {"the null device", "/dev/null", "", false},
        {"a FIFO with a reader", dir_ / "fifo", "", false},
        {"/dev/stdout, a pipe", "/dev/stdout", "new", false},
        {"/proc/self/fd/1, a pipe", "/proc/self/fd/1", "new", false},
        {"a link to /dev/fd/1, a pipe", "hop", "new", false},
        {"/dev/stdout, a socket", "/dev/stdout", "new", true},
        {"/proc/self/fd/1, a socket", "/proc/self/fd/1", "new", true},
        {"a link to /dev/fd/1, a socket", "hop", "new", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "t");
        fs::create_symlink(c.link_to, dir_ / "t");
        std::optional<FifoReader> reader;
        if (c.link_to == dir_ / "fifo") {
            reader.emplace(dir_ / "fifo");
        }
        RunOptions options;
        options.stdout_socket = c.stdout_socket;
        ScriptedServer server(address_, VXT_TEST_PORT, {send_three_new_bytes});
        const ProgramResult result = run("vxtcopy", {url("x"), "t"}, options);
        server.finish();
        EXPECT_TRUE(
            result.out.ends_with("\nVXT: Downloading x...\n" + c.shown + ".\nt created, 3 bytes\n"))
            << result.out;
        EXPECT_EQ(result.exit_status, 0);
        if (reader) {
            EXPECT_EQ(reader->finish(), "new");
        }
        std::error_code error;
        EXPECT_EQ(fs::read_symlink(dir_ / "t", error), c.link_to) << "the link is gone";
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir_ / "fifo")));
    }
}

// A link that reaches a regular file or a directory through a process's
// descriptors is refused: neither written through nor replaced (replacing
// /dev/stdout, as root, would damage the system).
TEST_F(LocalSide, LinksToDescriptorsOfFilesAreRefused) {
    fs::create_directory(dir_ / "d");
    struct Case {
        std::string name;
        std::string link_to;
        bool stdout_to_file;
        std::vector<std::string> prefix;
    };
    const Case cases[] = {
        {"/dev/stdout into a file", "/dev/stdout", true, {}},
        {"/proc/self/fd/1 into a file", "/proc/self/fd/1", true, {}},
        {"/dev/fd/0 from a directory", "/dev/fd/0", false, {"sh", "-c", "exec \"$@\" < d", "sh"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "t");
        fs::create_symlink(c.link_to, dir_ / "t");
        RunOptions options;
        options.prefix = c.prefix;
        if (c.stdout_to_file) {
            options.stdout_path = dir_ / "out.txt";
        }
        ScriptedServer server(address_, VXT_TEST_PORT, {send_three_new_bytes});
        const ProgramResult result = run("vxtcopy", {url("x"), "t"}, options);
        server.finish();
        const std::string out = c.stdout_to_file ? dir_.read("out.txt") : result.out;
        EXPECT_TRUE(
            out.ends_with("\nVXT: Downloading x...\n"
                          "Cannot open (t) in write mode, errno=40\n"
                          "vxtcopy (receive file) x: rc=661\nvxtcopy rc=661\n"))
            << out;
        EXPECT_EQ(result.exit_status, 661 & 0xFF);
        std::error_code error;
        EXPECT_EQ(fs::read_symlink(dir_ / "t", error), c.link_to) << "the link is gone";
    }
}

// A signal in the middle of a stream ends it with a line that says so, and
// the program dies of the signal, so that a shell loop around it stops too.
TEST_F(LocalSide, SignalMidStreamEndsTheRunCleanly) {
    { std::ofstream(dir_ / "big.bin"); }
    fs::resize_file(dir_ / "big.bin", 64 << 20);  // far more than the socket buffers hold
    ProcessId pid;
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        std::uint16_t port;
        std::size_t request_size;
        Bytes acceptance;
        int signal;
    };
    const Case cases[] = {
        {"vxtcopy", {"big.bin", url("big.bin")}, 1235, VXT_RECORD, vxt_reply(0), SIGINT},
        {"vsend", {"big.bin", "-h" + address_}, 1234, PEER_REQUEST, peer_ack(0, 64 << 20), SIGTERM},
        {"vsend", {"big.bin", "-h" + address_}, 1234, PEER_REQUEST, peer_ack(0, 64 << 20), SIGHUP},
        {"vxtcopy", {"big.bin", url("big.bin")}, 1235, VXT_RECORD, vxt_reply(0), SIGALRM},
        {"vsend",
         {"big.bin", "-h" + address_},
         1234,
         PEER_REQUEST,
         peer_ack(0, 64 << 20),
         SIGRTMIN + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + std::to_string(c.signal));
        ScriptedServer server(address_, c.port, {[&](Connection& connection) {
                                  connection.read_exact(c.request_size);
                                  connection.send(c.acceptance);
                                  pause_briefly();  // the program is blocked in its stream
                                  ::kill(pid.wait(), c.signal);
                                  connection.read_to_end();
                              }});
        RunOptions options;
        options.started = pid.recorder();
        const ProgramResult result = run(c.program, c.arguments, options);
        server.finish();
        EXPECT_TRUE(result.out.ends_with("\n" + c.program + ": transfer interrupted\n"))
            << result.out;
        EXPECT_EQ(result.signal, c.signal);
    }
}

TEST_F(LocalSide, SignalIgnoredAtStartStaysIgnored) {
    const auto ignoring = [](const std::string& signal_number) {
        return std::vector<std::string>{"sh", "-c", "trap '' " + signal_number + "; exec \"$@\"",
                                        "sh"};
    };
    struct Case {
        std::vector<std::string> prefix;
        int signal;
    };
    const Case cases[] = {
        {{"nohup"}, SIGHUP},
        {ignoring("QUIT"), SIGQUIT},
        {ignoring("USR1"), SIGUSR1},
        {ignoring(std::to_string(SIGRTMIN + 2)), SIGRTMIN + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        ProcessId pid;
        ScriptedServer server(address_, VXT_TEST_PORT, {[&](Connection& connection) {
                                  connection.read_exact(VXT_RECORD);
                                  connection.send(vxt_reply(0, 6));
                                  connection.send("abc");
                                  pause_briefly();
                                  ::kill(pid.wait(), c.signal);
                                  pause_briefly();
                                  connection.send("def");
                                  connection.read_to_end();
                              }});
        RunOptions options;
        options.prefix = c.prefix;
        options.started = pid.recorder();
        const ProgramResult result = run("vxtcopy", {url("n"), "n"}, options);
        server.finish();
        EXPECT_TRUE(result.out.ends_with("\nn created, 6 bytes\n")) << result.out;
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(dir_.read("n"), "abcdef");
    }
}

// Into a pipe, every line is out before the program waits: a run killed
// while it waits has shown all it printed.
TEST_F(LocalSide, KilledRunKeepsEveryLineItPrinted) {
    ProcessId pid;
    ScriptedServer server(address_, VXT_TEST_PORT, {[&](Connection& c) {
                              c.read_exact(VXT_RECORD);
                              ::kill(pid.wait(), SIGKILL);
                          }});
    RunOptions options;
    options.started = pid.recorder();
    const ProgramResult result = run("vxtcopy", {url("k.txt"), "k.txt"}, options);
    EXPECT_EQ(result.out,
              "Connecting to " + address_ + "...(^C if hang)\nVXT: Downloading k.txt...\n");
    EXPECT_EQ(result.signal, SIGKILL);
}

// Output that cannot be written is a failure, told on standard error.
TEST_F(LocalSide, LostOutputFailsTheRun) {
    struct Case {
        std::string name;
        bool server;
        int exit_status;
    };
    for (const Case& c : {Case{"a report that arrived", true, 1},
                          Case{"a failure keeps its own status", false, 5001 & 0xFF}}) {
        SCOPED_TRACE(c.name);
        std::optional<ScriptedServer> server;
        if (c.server) {
            server.emplace(address_, VXT_TEST_PORT, std::vector<Script>{[](Connection& connection) {
                               connection.read_exact(VXT_RECORD);
                               connection.send(followed_by(vxt_reply(0, 7), "report\n"));
                               connection.read_to_end();
                           }});
        }
        RunOptions options;
        options.stdout_path = "/dev/full";
        const ProgramResult result = run("vxtquery", {address_}, options);
        EXPECT_EQ(result.exit_status, c.exit_status);
        EXPECT_EQ(result.err, "vxtquery: cannot write to standard output\n");
    }
}

// The password of a URL does not stay in the process list while the transfer runs.
TEST_F(LocalSide, PasswordLeavesTheProcessList) {
    dir_.write("up.txt", "data");
    fs::create_directory(dir_.path() / "vxt:");
    // Both words URLs: the second, a local name whose '@' lies past the 255th character.
    const std::string second_url = "vxt://u:" + std::string(248, 'p') + "@h";
    struct Case {
        std::vector<std::string> arguments;
        std::string shown;  // the words as the process list shows them
    };
    const std::string zero(1, '\0');
    const Case cases[] = {
        {{"up.txt", "vxt://joe:s3cr3t@" + address_ + "/up.txt"},
         zero + "up.txt" + zero + "vxt://joe:******@" + address_ + "/up.txt" + zero},
        {{"vxt://joe:s3cr3t@" + address_ + "/d.txt", second_url},
         zero + "vxt://joe:******@" + address_ + "/d.txt" + zero +
             "vxt://u:" + std::string(248, '*') + "@h" + zero},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        ProcessId pid;
        std::string command_line;
        Bytes request;
        ScriptedServer server(
            address_, VXT_TEST_PORT, {[&](Connection& connection) {
                request = connection.read_exact(VXT_RECORD);
                std::ifstream in("/proc/" + std::to_string(pid.wait()) + "/cmdline");
                command_line.assign(std::istreambuf_iterator<char>(in), {});
                connection.send(vxt_reply(665));
            }});
        RunOptions options;
        options.started = pid.recorder();
        const ProgramResult result = run("vxtcopy", c.arguments, options);
        server.finish();
        EXPECT_EQ(result.exit_status, 665 & 0xFF);
        EXPECT_EQ(command_line.find("s3cr3t"), std::string::npos) << command_line;
        EXPECT_EQ(command_line.find("ppp"), std::string::npos) << command_line;
        EXPECT_NE(command_line.find(c.shown), std::string::npos) << command_line;
        ASSERT_EQ(request.size(), VXT_RECORD);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&request[1190])), "am9lOnMzY3IzdA==");
    }
}

// The local name of a download keeps the password a second URL word holds, as typed.
TEST_F(LocalSide, SecondUrlWordIsALocalNameAsTyped) {
    fs::create_directory(dir_.path() / "vxt:");
    ScriptedServer server(address_, VXT_TEST_PORT, {[](Connection& c) {
                              c.read_exact(VXT_RECORD);
                              c.send(followed_by(vxt_reply(0, 5), "hello"));
                              c.read_to_end();
                          }});
    const ProgramResult result =
        run("vxtcopy", {url("d.txt"), "vxt://u:" + std::string(248, 'p') + "@h"});
    server.finish();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(
        result.out.ends_with("vxt:\\\\u:" + std::string(248, 'p') + "@h created, 5 bytes\n"))
        << result.out;
    EXPECT_EQ(dir_.read("vxt:/u:" + std::string(248, 'p') + "@h"), "hello");
}

}  // namespace
}  // namespace testing_support
