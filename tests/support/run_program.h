// Runs one of the built programs and collects what it printed and its exit status.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// What the tests expect is what Linux shows; where Windows differs, the
// Windows runner turns it into that form, and checks it, in one place:
// standard output's lines end in CR LF there (checked, then given as LF),
// and the exit status is the whole result code there (kept in full_code,
// given in exit_status as the 8-bit status Linux would show).
struct ProgramResult {
    std::string out;
    std::string err;
    int exit_status = -1;  // -1 when it did not exit normally
    int signal = 0;        // the signal that ended it, if one did
    long full_code = 0;    // the exit status as this system's parent sees it
};

struct RunOptions {
    std::string working_directory;           // empty: the test's own
    std::map<std::string, std::string> env;  // added to (or replacing in) the environment
    std::vector<std::string> unset_env;      // removed from the environment
    std::string program_path;                // empty: the built program of that name
    std::vector<std::string> prefix;         // a command that runs the program (prlimit, nohup)
    std::string stdout_path;                 // standard output into this file, not collected
    std::vector<int> closed_descriptors;     // standard descriptors (0-2) it starts without
    bool stdout_reader_gone = false;         // standard output a pipe nobody reads any more
    bool stdout_socket = false;              // standard output a socket, not a pipe (POSIX)
    std::function<void(int pid)> started;    // told the program's process id once it runs
    // On POSIX: the Windows build's program of that name, under Wine, its
    // output given in the Linux form as on Windows (see ProgramResult).
    bool under_wine = false;
};

// A running program's process id, handed from run_program to a server
// script that signals the program or looks at it.
class ProcessId {
  public:
    // Forgets the last run's process: a program quick enough to reach its
    // server before its starter records it must not be taken for the last one.
    std::function<void(int)> recorder() {
        value_ = 0;
        return [this](int pid) { value_ = pid; };
    }
    // Waits (up to ten seconds) for the program to have started; 0 if it did not.
    int wait() const {
        for (int i = 0; i < 10000 && value_ == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return value_;
    }

  private:
    std::atomic<int> value_{0};
};

ProgramResult run_program(const std::string& name, const std::vector<std::string>& arguments,
                          const RunOptions& options = {});

std::string program_path(const std::string& name);

// A program left running in the background until the object goes.
class BackgroundProgram {
  public:
    // Its standard output goes to stdout_path. name is a built program, or
    // on POSIX any program's path (one with a slash in it).
    BackgroundProgram(const std::string& name, const std::vector<std::string>& arguments,
                      const std::string& stdout_path = {});  // empty: discarded
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    // Waits until something accepts connections on address:port.
    bool wait_until_listening(const std::string& address, int port) const;
    int pid() const { return pid_; }

  private:
    int pid_ = -1;
};

}  // namespace testing_support
