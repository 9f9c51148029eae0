// Result codes of the transfer client (vxtcopy, vxtquery, vquery -r): 16-bit
// values, 0 for success. Two other kinds travel in the same space: a
// server's reply status, and the file system's own codes of a local file
// search, deletion or status (platform/files.h: 2 for a file not found, 3 for
// a path not found, 5 for access denied...), which a command returns as they
// are. So one number can mean either: RC_COMMAND_LINE and RC_UNKNOWN_HOST are
// both 1, and 5 is the system's access denied.
#pragma once

#include <cstdint>

namespace vxt {

inline constexpr std::uint16_t RC_OK = 0;
// The command line was refused (usage shown, no vxt:// URL, a value too long).
inline constexpr std::uint16_t RC_COMMAND_LINE = 1;
inline constexpr std::uint16_t RC_UNKNOWN_HOST = 1;
inline constexpr std::uint16_t RC_NO_MEMORY = 8;
inline constexpr std::uint16_t RC_WRITE_FAILED = 661;
inline constexpr std::uint16_t RC_NO_SOCKET = 5000;
inline constexpr std::uint16_t RC_CONNECT_FAILED = 5001;
inline constexpr std::uint16_t RC_SOURCE_OPEN_FAILED = 5002;
inline constexpr std::uint16_t RC_SEND_FAILED = 5003;
inline constexpr std::uint16_t RC_RECEIVE_FAILED = 5004;
// A file whose size does not fit the request's 32-bit data_size.
inline constexpr std::uint16_t RC_FILE_TOO_LARGE = 5005;
inline constexpr std::uint16_t RC_STAT_FAILED = 65535;

// Reply status values with a meaning of their own.
inline constexpr std::uint16_t STATUS_ACCEPTED = 0;
inline constexpr std::uint16_t STATUS_NOT_SUPPORTED = 1;
inline constexpr std::uint16_t ERROR_UNAUTHORIZED_ACCESS = 665;

}  // namespace vxt
