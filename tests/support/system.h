// What the tests need from the system that the programs do not, one
// source per system.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

namespace testing_support {

// True on a POSIX system (see posix_only.h for the tests that need one).
extern const bool IS_POSIX;

// The file-mode creation mask; 0 where the system has none.
int current_umask();

// Makes a FIFO; false where the system has none.
bool make_fifo(const std::string& path);

void set_environment(const char* name, const char* value);
void unset_environment(const char* name);

// Local time becomes UTC for the rest of the process.
void use_utc();

int process_id();

// Removes a directory and all in it, also where a path inside is longer than
// the system's usual limit; quietly leaves what it cannot remove.
void remove_tree(const std::filesystem::path& directory);

// False where a connection reset may read as an orderly close: Wine, which
// runs the Windows tests, often gives a receive on a reset connection 0
// bytes, and its TransmitFile goes on waiting (Windows itself fails both
// with WSAECONNRESET).
extern const bool RESETS_SHOW;

// True where a process's exit status holds a whole result code (as a parent
// on that system sees it; a Linux parent of a program under Wine does not).
extern const bool EXIT_STATUS_IS_FULL_CODE;

// True where "d:" at the start of a path names a drive, not a directory.
extern const bool DRIVE_LETTERS_NAME_DRIVES;

// A stream that reads bytes (a copy where the system needs one); null for
// no bytes. The caller closes it.
std::FILE* open_memory_stream(std::span<const std::uint8_t> bytes);

}  // namespace testing_support
