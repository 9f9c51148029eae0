// Running the built programs on Windows, and turning what they show into
// the form the tests expect (see ProgramResult).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "platform/socket.h"
#include "tests/support/lines.h"
#include "tests/support/run_program.h"

// After the platform's headers: some OS/2 code names are macros here.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

namespace testing_support {
namespace {

// This is the time a program gets in run_program, 60 seconds; one still running then is terminated
// with code 1, so a hang ends as a failed run instead of stalling the whole suite.
constexpr DWORD RUN_LIMIT_MS = 60000;

// One argument as the C runtime's command-line parser takes it back.
std::string quoted(const std::string& argument) {
    // An argument free of blanks and quotes goes through unchanged, backslashes included, because
    // the parser treats a backslash as special only in front of a quote. An empty argument must
    // still be quoted, or it would vanish from the line.
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
        return argument;
    }
    std::string text = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character shows what they mean. Before a quote
        // they are doubled and one more escapes the quote, so one backslash and a quote become
        // three backslashes and a quote; before other characters they stay as they were.
        text.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    // The closing quote follows these, so they are doubled to keep it from being escaped: an
    // argument ending in one backslash ends in two here.
    text.append(backslashes * 2, '\\');
    text.append(1, '"');
    return text;
}

std::string command_line(const std::string& program, const std::vector<std::string>& arguments) {
    std::string line = quoted(program);
    for (const std::string& argument : arguments) {
        line.append(1, ' ').append(quoted(argument));
    }
    return line;
}

// The parent's environment with the options' changes, as a block of
// zero-terminated entries ending in an empty one.
std::string environment_block(const RunOptions& options) {
    std::map<std::string, std::string> entries;
    char* inherited = ::GetEnvironmentStringsA();
    for (const char* entry = inherited; *entry != '\0'; entry += std::strlen(entry) + 1) {
        const std::string item = entry;
        const std::size_t equals = item.find('=', 1);  // "=C:=C:\\dir" entries start with '='
        // With the search starting at index 1, "=C:=C:\dir" is split into the key "=C:" and the
        // value "C:\dir", which the block below joins again unchanged.
        entries[item.substr(0, equals)] =
            equals == std::string::npos ? "" : item.substr(equals + 1);
    }
    ::FreeEnvironmentStringsA(inherited);
    // A developer's own trace setting never reaches a program under test.
    entries.erase("VXT_TRACE");
    // Removals come before additions, so a name given in both lists ends up set, and a test can
    // still pass VXT_TRACE itself through env.
    for (const std::string& name : options.unset_env) {
        entries.erase(name);
    }
    for (const auto& [key, value] : options.env) {
        entries[key] = value;
    }
    std::string block;
    // Entries A=1 and B=2 become "A=1\0B=2\0\0"; the last zero is the empty entry by which the
    // system finds the end.
    for (const auto& [key, value] : entries) {
        block.append(key).append(1, '=').append(value).append(1, '\0');
    }
    block.append(1, '\0');
    return block;
}

// Sole owner of one handle, with null standing for none. The constructor turns
// INVALID_HANDLE_VALUE, which CreateFile returns on failure, into null, so that one test serves
// both kinds of failure.
struct OwnedHandle {
    HANDLE handle = nullptr;
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE h) : handle(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~OwnedHandle() { reset(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    void reset() {
        if (handle != nullptr) {
            ::CloseHandle(handle);
            handle = nullptr;
        }
    }
};

// Both ends are created inheritable and the reading end is then taken back. The results are stored
// without closing what the two owners held, so pass empty ones.
bool make_pipe(OwnedHandle& read_end, OwnedHandle& write_end) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE reader = nullptr, writer = nullptr;
    if (!::CreatePipe(&reader, &writer, &inheritable, 0)) {
        return false;
    }
    ::SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);  // the parent's end stays here
    read_end.handle = reader;
    write_end.handle = writer;
    return true;
}

// Writing empties an existing file or creates it; reading needs the file to exist. The sharing
// flags let a test open the same file while the program still has it.
HANDLE inheritable_file(const std::string& path, bool for_writing) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreateFileA(path.c_str(), for_writing ? GENERIC_WRITE : GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                         for_writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
}

// Runs on a thread of its own until a read fails, which happens once the last writing handle of
// the pipe is closed.
void drain(HANDLE pipe, std::string& sink) {
    char chunk[65536];
    DWORD count = 0;
    while (::ReadFile(pipe, chunk, sizeof chunk, &count, nullptr) && count > 0) {
        sink.append(chunk, count);
    }
}

// The status a Linux parent would see: the low 8 bits, and 255 for a
// failure whose low byte is 0.
int linux_status(long code) {
    // For example 256 has a low byte of 0 and gives 255, -1 also gives 255, and 0x10002 gives 2;
    // only a code of 0 gives 0.
    const int low_byte = static_cast<int>(static_cast<unsigned long>(code) & 0xFF);
    return code == 0 ? 0 : low_byte == 0 ? 255 : low_byte;
}

// When ok is true, the caller owns the process and thread handles inside and must close both.
struct Started {
    PROCESS_INFORMATION process{};
    bool ok = false;
};

Started start(const std::string& program, const std::vector<std::string>& arguments,
              const RunOptions& options, HANDLE out, HANDLE err, HANDLE in) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    // The command line and the environment are handed over as writable buffers, so they live in
    // named strings until the call returns.
    std::string line = command_line(program, arguments);
    std::string environment = environment_block(options);
    Started started;
    started.ok =
        ::CreateProcessA(
            program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, environment.data(),
            options.working_directory.empty() ? nullptr : options.working_directory.c_str(),
            &startup, &started.process) != 0;
    return started;
}

}  // namespace

std::string program_path(const std::string& name) {
    return std::string(VXT_BIN_DIR) + "/" + name + ".exe";
}

// Starts the program, collects both output streams while it runs, and then translates its exit
// code. If a pipe or the start fails, the result goes back as it was constructed.
ProgramResult run_program(const std::string& name, const std::vector<std::string>& arguments,
                          const RunOptions& options) {
    ProgramResult result;
    OwnedHandle out_read, out_write, err_read, err_write;
    if (!make_pipe(out_read, out_write) || !make_pipe(err_read, err_write)) {
        return result;
    }
    OwnedHandle out_file;
    if (!options.stdout_path.empty()) {
        out_file.handle = inheritable_file(options.stdout_path, true);
    }
    OwnedHandle unread_read, unread_write;
    if (options.stdout_reader_gone) {
        if (!make_pipe(unread_read, unread_write)) {
            return result;
        }
        // The reader is closed before the program starts, so already its first write to standard
        // output meets a broken pipe.
        unread_read.reset();
    }
    const OwnedHandle nothing_to_read(inheritable_file("NUL", false));
    const std::string program =
        options.program_path.empty() ? program_path(name) : options.program_path;
    // The order is input, output, error, so that an index equals the descriptor number;
    // closed_descriptors may therefore hold only 0, 1 and 2. A departed reader takes precedence
    // over stdout_path.
    HANDLE standard[3] = {nothing_to_read.handle,
                          options.stdout_reader_gone    ? unread_write.handle
                          : options.stdout_path.empty() ? out_write.handle
                                                        : out_file.handle,
                          err_write.handle};
    for (const int descriptor : options.closed_descriptors) {
        standard[descriptor] = nullptr;
    }
    Started started = start(program, arguments, options, standard[1], standard[2], standard[0]);
    // Only the program holds the writing ends now: its exit ends the streams.
    unread_write.reset();
    out_write.reset();
    err_write.reset();
    out_file.reset();
    if (!started.ok) {
        return result;
    }
    const OwnedHandle process(started.process.hProcess);
    const OwnedHandle thread(started.process.hThread);
    // The callback runs on this thread while the program is already running, before its output is
    // read and before the time limit starts to count.
    if (options.started) {
        options.started(static_cast<int>(started.process.dwProcessId));
    }
    std::string out;
    // Each pipe needs its own reader, started before the wait: a program that fills a pipe nobody
    // empties would block and never exit. Neither string may be touched until its thread is
    // joined.
    std::thread out_reader(drain, out_read.handle, std::ref(out));
    std::thread err_reader(drain, err_read.handle, std::ref(result.err));
    if (::WaitForSingleObject(process.handle, RUN_LIMIT_MS) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.handle, 1);  // past its time limit
        ::WaitForSingleObject(process.handle, INFINITE);
    }
    out_reader.join();
    err_reader.join();
    DWORD code = 0;
    ::GetExitCodeProcess(process.handle, &code);
    // The code arrives unsigned; going through int restores the sign, so 0xFFFFFFFF becomes -1.
    result.full_code = static_cast<long>(static_cast<int>(code));
    result.exit_status = linux_status(result.full_code);
    result.out = with_line_feeds(out);
    result.err = with_line_feeds(result.err);
    return result;
}

// Output and errors share one file, or NUL without a path. The handles opened here can close at
// the end of the constructor because the program has inherited its own copies; closing the process
// handle does not end the program, and the process id is what the other methods work with.
BackgroundProgram::BackgroundProgram(const std::string& name,
                                     const std::vector<std::string>& arguments,
                                     const std::string& stdout_path) {
    const OwnedHandle out(inheritable_file(stdout_path.empty() ? "NUL" : stdout_path, true));
    const OwnedHandle in(inheritable_file("NUL", false));
    Started started = start(program_path(name), arguments, {}, out.handle, out.handle, in.handle);
    if (started.ok) {
        ::CloseHandle(started.process.hThread);
        ::CloseHandle(started.process.hProcess);
        pid_ = static_cast<int>(started.process.dwProcessId);
    }
}

BackgroundProgram::~BackgroundProgram() {
    if (pid_ > 0) {
        // SYNCHRONIZE is needed for the wait below. Termination is only requested by the call, so
        // the destructor waits up to ten seconds for the process to be gone.
        const OwnedHandle process(
            ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid_)));
        if (process.handle != nullptr) {
            ::TerminateProcess(process.handle, 1);
            ::WaitForSingleObject(process.handle, 10000);
        }
    }
}

// Tries to connect up to 200 times with 20 ms between attempts, about four seconds plus the time
// the connects take. If the program never started, it returns false without trying. A successful
// probe is a real connection, which the program sees ahead of the test's own.
bool BackgroundProgram::wait_until_listening(const std::string& address, int port) const {
    platform::sock_init();
    const platform::Ipv4Address target = platform::dotted_to_address(address.c_str());
    for (int attempt = 0; attempt < 200 && pid_ > 0; ++attempt) {
        platform::Socket probe = platform::create_stream_socket();
        if (platform::connect_socket(probe, target, static_cast<std::uint16_t>(port)) == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace testing_support
