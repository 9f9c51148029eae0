// Password hashes: made and checked with the system's crypt library
// (yescrypt, "$y$"), and the dummy check of the same cost for a user who
// has no hash. POSIX only.
//
// Error convention: make_password_hash returns none when no hash can be
// made; password_matches is false whenever a hash cannot be computed (fail
// closed: a hash the library rejects opens nothing).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A new hash of password with a fresh random salt, at the library's default
// cost for yescrypt.
std::optional<std::string> make_password_hash(std::string_view password);

// Whether password hashes to hash; the two texts are compared in constant
// time. A password with a NUL byte in it matches nothing.
bool password_matches(std::string_view password, std::string_view hash);

// Spends what checking password against a real hash of the default cost
// would, and is always false: the check for an unknown user or a locked
// entry, so that its timing tells nothing. The dummy hash is made once, at
// the first call.
bool check_against_dummy(std::string_view password);

// Overwrites the text's bytes in a way the compiler keeps, then clears it.
void wipe_secret(std::string& secret);

}  // namespace platform
