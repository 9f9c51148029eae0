// What the tests need from the system that the programs do not, one
// source per system.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

namespace testing_support {

void set_environment(const char* name, const char* value);
void unset_environment(const char* name);

// Local time becomes UTC for the rest of the process.
void use_utc();

int process_id();

// False where a connection reset reads as an orderly close: Wine, which
// runs the Windows tests, gives a receive on a reset connection 0 bytes
// (Windows itself fails it with WSAECONNRESET).
extern const bool RESETS_SHOW;

// A stream that reads bytes (a copy where the system needs one); null for
// no bytes. The caller closes it.
std::FILE* open_memory_stream(std::span<const std::uint8_t> bytes);

}  // namespace testing_support
