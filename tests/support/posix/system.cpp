// Test-side system services on POSIX.
#include "tests/support/system.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace testing_support {

// Supplies the POSIX answers to what tests ask of the system: platform traits, environment, umask,
// FIFOs and in-memory streams.
const bool IS_POSIX = true;
const bool EXIT_STATUS_IS_FULL_CODE = false;
const bool DRIVE_LETTERS_NAME_DRIVES = false;
const bool RESETS_SHOW = true;

int current_umask() {
    // umask can only be read by setting it, so the old value is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<int>(mask);
}

bool make_fifo(const std::string& path) {
    return ::mkfifo(path.c_str(), 0600) == 0;
}

void set_environment(const char* name, const char* value) {
    ::setenv(name, value, 1);
}

void unset_environment(const char* name) {
    ::unsetenv(name);
}

void use_utc() {
    set_environment("TZ", "UTC");
    ::tzset();
}

void remove_tree(const std::filesystem::path& directory) {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

int process_id() {
    return static_cast<int>(::getpid());
}

std::FILE* open_memory_stream(std::span<const std::uint8_t> bytes) {
    // The stream reads the caller's bytes in place, so they must outlive it; mode "r" never writes
    // through the cast.
    return bytes.empty() ? nullptr
                         : ::fmemopen(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), "r");
}

}  // namespace testing_support
