// A private file rewritten whole under a lock: the lock file beside it, the
// new text in a temporary file beside it, put in place by a rename. And a
// password read from the terminal without echo. POSIX only.
//
// Error convention: each call returns an error text (the step and the
// system's words), empty on success.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/source_file.h"

namespace platform {

// An exclusive lock held on "PATH.lock" (created 0600 when missing) until
// the value goes.
struct FileLock {
    Fd fd;
    std::string error;  // empty when held
};
[[nodiscard]] FileLock lock_beside(std::string_view path);

// Writes text to a new file beside path (mode 0600, owned as path is when it
// exists), flushes it to disk and renames it over path, then flushes the
// directory. A failure leaves path as it was and no temporary file.
[[nodiscard]] std::string replace_private_file(std::string_view path, std::string_view text);

// One line read from the terminal (/dev/tty) with echo off, after prompt;
// none with an error text when there is no terminal or it cannot be read.
struct SecretLine {
    std::optional<std::string> line;
    std::string error;
};
SecretLine read_secret_from_terminal(std::string_view prompt);

// One line from standard input (the newline, and a carriage return before
// it, taken off); none at the end of input before any byte.
SecretLine read_secret_from_input();

}  // namespace platform
