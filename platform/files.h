// Files and directory search, with the results of the OS/2 services the
// commands were designed against.
//
// Error convention: the services that return a 16-bit code return the OS/2
// code of the failure (0 when it worked) and set nothing else; open_file and
// file_status return null or -1, after which file_errno() gives the system's
// error number. A backslash in a path is a directory separator.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/packed_time.h"

namespace platform {

// OS/2 result codes that the file services return.
inline constexpr std::uint16_t NO_ERROR = 0;
inline constexpr std::uint16_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint16_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr std::uint16_t ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr std::uint16_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::uint16_t ERROR_NO_MORE_FILES = 18;
inline constexpr std::uint16_t ERROR_WRITE_PROTECT = 19;
inline constexpr std::uint16_t ERROR_GEN_FAILURE = 31;
inline constexpr std::uint16_t ERROR_SHARING_VIOLATION = 32;
inline constexpr std::uint16_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint16_t ERROR_FILENAME_EXCED_RANGE = 206;

// Attribute bits.
inline constexpr std::uint32_t FILE_READONLY = 0x01;
inline constexpr std::uint32_t FILE_HIDDEN = 0x02;
inline constexpr std::uint32_t FILE_SYSTEM = 0x04;
inline constexpr std::uint32_t FILE_DIRECTORY = 0x10;
inline constexpr std::uint32_t FILE_ARCHIVED = 0x20;
// A search mask that finds files with any attribute, and directories (0x37).
inline constexpr std::uint32_t FIND_ANY_ENTRY =
    FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY | FILE_ARCHIVED;

// File information at the standard level.
struct FILESTATUS3 {
    FDATE fdateCreation = 0;
    FTIME ftimeCreation = 0;
    FDATE fdateLastAccess = 0;
    FTIME ftimeLastAccess = 0;
    FDATE fdateLastWrite = 0;
    FTIME ftimeLastWrite = 0;
    std::uint32_t cbFile = 0;
    std::uint32_t cbFileAlloc = 0;
    std::uint32_t attrFile = 0;
    std::uint64_t full_size = 0;  // the size uncut; cbFile holds its low 32 bits
};

// A directory entry as a search returns it.
struct FILEFINDBUF3 : FILESTATUS3 {
    std::string achName;
};

// The first entry matching path (its last component may hold the wildcards
// '*' and '?') whose hidden, system and directory bits are all in
// attribute_mask. The search needs no closing.
[[nodiscard]] std::uint16_t find_first(std::string_view path, std::uint32_t attribute_mask,
                                       FILEFINDBUF3& entry);

[[nodiscard]] std::uint16_t query_path_info(std::string_view path, FILESTATUS3& info);

// Writes the last-access and last-write dates and the read-only attribute
// back. A date and time pair of zeros leaves that time as it is; a pair that
// names no real local time is refused with ERROR_INVALID_PARAMETER, and
// nothing is changed. The file system keeps no creation date.
std::uint16_t set_path_info(std::string_view path, const FILESTATUS3& info);

// Removes a file. A read-only file, or a directory, gives ERROR_ACCESS_DENIED.
std::uint16_t delete_path(std::string_view path);

// File status: the size in bytes (0 for a directory); 0 or -1.
struct FileStatus {
    std::uint64_t size = 0;
    bool is_directory = false;
};
[[nodiscard]] int file_status(std::string_view path, FileStatus& status);

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file with a C library mode. A directory cannot be opened as a file.
// After a failure, file_errno() gives the system's error number.
[[nodiscard]] File open_file(std::string_view path, const char* mode);
int file_errno();

// Moves a file to a new name, replacing a file of that name; 0 or an OS/2 code.
[[nodiscard]] std::uint16_t rename_path(std::string_view from, std::string_view to);

// The name of the device that takes every write and yields no byte.
const char* null_device_path();

// The path as the system takes it: a backslash is a directory separator.
std::string native_path(std::string_view path);

// The directory part of a native path (with its separator where it is a
// root, "." where it has none) and its last component.
std::pair<std::string, std::string> split_native_path(const std::string& native);

}  // namespace platform
