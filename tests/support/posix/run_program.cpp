// Running the built programs on POSIX.
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>

#include "platform/socket.h"
#include "platform/source_file.h"
#include "tests/support/lines.h"

// Runs programs as child processes through posix_spawn, either to their end with both output
// streams captured, or in the background for the life of an object. A captured run sets up
// descriptors, command line, environment and signal state, spawns, drops its own writing ends,
// reads until both streams close or the time limit passes, and then reaps the child. A background
// program is known by its process id, can be probed until its port answers, and is ended and
// reaped by the destructor. A failed spawn throws nothing.
extern char** environ;

namespace testing_support {
namespace {

// Bounds the reading of one run's output; a child that still holds a stream open by then is
// killed.
constexpr auto RUN_LIMIT = std::chrono::seconds(60);

// Copies the tests' environment without the dropped names, then appends options.env. With A=0
// inherited and A set to 1 in options.env, the old entry goes and only A=1 is passed. Since the
// additions come after the filter, options.env can still set VXT_TRACE or a name listed in
// unset_env.
std::vector<std::string> build_environment(const RunOptions& options) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string item = *entry;
        const std::string key = item.substr(0, item.find('='));
        // A developer's own trace setting never reaches a program under test.
        bool dropped = options.env.count(key) > 0 || key == "VXT_TRACE";
        for (const std::string& name : options.unset_env) {
            dropped = dropped || name == key;
        }
        if (!dropped) {
            result.push_back(item);
        }
    }
    for (const auto& [key, value] : options.env) {
        result.push_back(key + "=" + value);
    }
    return result;
}

// Builds the null-terminated array that posix_spawn expects. The pointers refer into texts, so the
// vector and its strings must stay alive and unchanged until the spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

// A pipe whose two ends close themselves.
struct Pipe {
    platform::Fd read;
    platform::Fd write;
};

// Close-on-exec keeps these descriptors out of the child; only the copies that dup2 makes on 1 and
// 2 survive the exec.
std::optional<Pipe> make_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    return Pipe{platform::Fd(ends[0]), platform::Fd(ends[1])};
}

// The same with a connected pair of sockets, as a service manager gives.
std::optional<Pipe> make_socket_pair() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return std::nullopt;
    }
    return Pipe{platform::Fd(ends[0]), platform::Fd(ends[1])};
}

}  // namespace

std::string program_path(const std::string& name) {
    return std::string(VXT_BIN_DIR) + "/" + name;
}

ProgramResult run_program(const std::string& name, const std::vector<std::string>& arguments,
                          const RunOptions& options) {
    ProgramResult result;
    // Made even when standard output goes elsewhere. The writing end then has no holder after the
    // spawn, so the reading loop sees an immediate end of stream and result.out stays empty.
    std::optional<Pipe> out_pipe = options.stdout_socket ? make_socket_pair() : make_pipe();
    std::optional<Pipe> err_pipe = make_pipe();
    if (!out_pipe || !err_pipe) {
        return result;
    }
    std::optional<Pipe> unread_pipe;
    if (options.stdout_reader_gone) {
        unread_pipe = make_pipe();
        if (!unread_pipe) {
            return result;
        }
        // With no reader left, the program's writes to standard output raise SIGPIPE, or fail with
        // EPIPE if it ignores that signal.
        unread_pipe->read.reset();
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (unread_pipe) {
        posix_spawn_file_actions_adddup2(&actions, unread_pipe->write.get(), 1);
    } else if (options.stdout_path.empty()) {
        posix_spawn_file_actions_adddup2(&actions, out_pipe->write.get(), 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, options.stdout_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_adddup2(&actions, err_pipe->write.get(), 2);
    posix_spawn_file_actions_addclose(&actions, out_pipe->read.get());
    posix_spawn_file_actions_addclose(&actions, err_pipe->read.get());
    // Reading standard input gives end of file at once, so a program cannot wait for a terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // File actions run in the order they were added, so closing 0, 1 or 2 here undoes the
    // redirections above.
    for (const int descriptor : options.closed_descriptors) {
        posix_spawn_file_actions_addclose(&actions, descriptor);
    }
    // The program starts with the standard three only, whatever ran the tests left open.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Comes after the opens, so a relative stdout_path is resolved against the tests' own
    // directory, not the program's.
    if (!options.working_directory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
    }

    // under_wine takes precedence over options.program_path, which in turn replaces the default
    // build directory.
    const std::string program = options.under_wine
                                    ? std::string(VXT_WINDOWS_BIN_DIR) + "/" + name + ".exe"
                                : options.program_path.empty() ? program_path(name)
                                                               : options.program_path;
    // The prefix leads the command line: a prefix of two words gives those two, then the Wine
    // runner if asked for, the program and its arguments. The first word is what gets spawned, and
    // posix_spawnp looks it up in PATH when it has no slash.
    std::vector<std::string> argument_texts = options.prefix;
    if (options.under_wine) {
        argument_texts.push_back(VXT_WINE_RUN);
    }
    argument_texts.push_back(program);
    argument_texts.insert(argument_texts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = build_environment(options);
    // From here on argument_texts and environment must not change, or these pointers would dangle.
    std::vector<char*> argv = pointers(argument_texts);
    std::vector<char*> envp = pointers(environment);

    // The program starts with the default signal actions and nothing blocked,
    // whatever the shell that runs the tests left ignored.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigfillset(&defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without these flags the two signal sets above would be ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t child = -1;
    const int spawned = ::posix_spawnp(&child, argument_texts[0].c_str(), &actions, &attributes,
                                       argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // Only the program holds the writing ends now: its exit ends the streams.
    out_pipe->write.reset();
    err_pipe->write.reset();
    unread_pipe.reset();
    if (spawned != 0) {
        return result;
    }

    // The callback runs before any output is read and before the time limit starts, so a program
    // that fills its pipe stays blocked until the callback returns.
    if (options.started) {
        options.started(child);
    }
    const auto deadline = std::chrono::steady_clock::now() + RUN_LIMIT;
    platform::Fd* readers[2] = {&out_pipe->read, &err_pipe->read};
    pollfd streams[2] = {{readers[0]->get(), POLLIN, 0}, {readers[1]->get(), POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_streams = 2;
    while (open_streams > 0 && std::chrono::steady_clock::now() < deadline) {
        // The timeout of one second lets the loop look at the deadline while the program is
        // silent; a timeout or an interrupted call just goes round again.
        if (::poll(streams, 2, 1000) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not only data: a hang-up is reported unasked, and the
            // read returns 0 once the stream is drained.
            if (streams[i].fd < 0 || streams[i].revents == 0) {
                continue;
            }
            char chunk[65536];
            const ssize_t count = ::read(streams[i].fd, chunk, sizeof chunk);
            if (count <= 0) {
                readers[i]->reset();
                // poll ignores negative descriptors, so the finished stream no longer wakes the
                // loop while the other goes on.
                streams[i].fd = -1;
                --open_streams;
            } else {
                sinks[i]->append(chunk, static_cast<std::size_t>(count));
            }
        }
    }
    if (open_streams > 0) {
        ::kill(child, SIGKILL);  // past its time limit
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A program killed at the time limit gives exit_status -1 and signal 9; one that exits with 3
    // gives 3 and 0.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.full_code = result.exit_status;
    if (options.under_wine) {
        result.out = with_line_feeds(result.out);
        // Wine's own messages (its TLS library's among them) end in LF.
        result.err = with_line_feeds(result.err, true);
    }
    return result;
}

// A name with a slash is used as a path, any other is taken from the build directory. Standard
// output goes to stdout_path or is discarded, while standard error and the environment are the
// tests' own. pid_ is set only when the spawn succeeds.
BackgroundProgram::BackgroundProgram(const std::string& name,
                                     const std::vector<std::string>& arguments,
                                     const std::string& stdout_path) {
    std::vector<std::string> argument_texts{name.find('/') == std::string::npos ? program_path(name)
                                                                                : name};
    argument_texts.insert(argument_texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = pointers(argument_texts);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1,
                                     stdout_path.empty() ? "/dev/null" : stdout_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = -1;
    if (::posix_spawn(&child, argument_texts[0].c_str(), &actions, nullptr, argv.data(), environ) ==
        0) {
        pid_ = child;
    }
    posix_spawn_file_actions_destroy(&actions);
}

// Waits without a time limit, so the program has to end on SIGTERM.
BackgroundProgram::~BackgroundProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

bool BackgroundProgram::wait_until_listening(const std::string& address, int port) const {
    const platform::Ipv4Address target = platform::dotted_to_address(address.c_str());
    // Up to 200 tries with 20 ms between them, about four seconds plus the time the connects take.
    // Each try uses a new socket, and the successful one reaches the program as a real connection.
    for (int attempt = 0; attempt < 200 && pid_ > 0; ++attempt) {
        platform::Socket probe = platform::create_stream_socket();
        if (platform::connect_socket(probe, target, static_cast<std::uint16_t>(port)) == 0) {
            return true;
        }
        ::usleep(20000);
    }
    return false;
}

}  // namespace testing_support
