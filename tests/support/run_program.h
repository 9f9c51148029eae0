// Runs one of the built programs and collects what it printed and its exit status.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct ProgramResult {
    std::string out;
    std::string err;
    int exit_status = -1;  // -1 when it did not exit normally
};

struct RunOptions {
    std::string working_directory;           // empty: the test's own
    std::map<std::string, std::string> env;  // added to (or replacing in) the environment
    std::vector<std::string> unset_env;      // removed from the environment
    std::string program_path;                // empty: the built program of that name
};

ProgramResult run_program(const std::string& name, const std::vector<std::string>& arguments,
                          const RunOptions& options = {});

std::string program_path(const std::string& name);

// A program left running in the background until the object goes.
class BackgroundProgram {
  public:
    BackgroundProgram(const std::string& name, const std::vector<std::string>& arguments);
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    // Waits until something accepts connections on address:port.
    bool wait_until_listening(const std::string& address, int port) const;

  private:
    int pid_ = -1;
};

}  // namespace testing_support
