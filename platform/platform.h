// The platform layer: the only code that talks to the operating system.
//
// Sockets, name resolution and file-system services are offered here in the
// shape the commands were designed against (OS/2 socket and control-program
// services), mapped onto POSIX. Everything above this layer is portable.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// ---------------------------------------------------------------- sockets

// An IPv4 address as a number: the first dotted number is the most
// significant byte. All ones stands for an address that cannot be found.
using Ipv4Address = std::uint32_t;
inline constexpr Ipv4Address UNKNOWN_ADDRESS = 0xFFFFFFFFu;

// A stream socket that is closed exactly once, by close() or on destruction.
class Socket {
  public:
    Socket() = default;
    explicit Socket(int descriptor) : descriptor_(descriptor) {}
    ~Socket() { close(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    Socket(Socket&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    Socket& operator=(Socket&& other) noexcept {
        if (this != &other) {
            close();
            descriptor_ = std::exchange(other.descriptor_, -1);
        }
        return *this;
    }

    bool valid() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }
    void close();

  private:
    int descriptor_ = -1;
};

// Prepares the socket layer; 0 when it is ready. Also makes a send on a
// connection that the peer has closed fail instead of ending the process.
int sock_init();

// A new IPv4 stream socket; not valid() on failure.
Socket create_stream_socket();

// Connects to address:port; 0 when connected, -1 on failure.
int connect_socket(const Socket& socket, Ipv4Address address, std::uint16_t port);

// One send operation: the count sent, or -1 on failure.
long send_some(const Socket& socket, std::span<const std::uint8_t> bytes);

// One receive operation: the count received, 0 when the peer has closed,
// -1 on failure.
long receive_some(const Socket& socket, std::span<std::uint8_t> buffer);

// The socket error number of the last failed socket operation of this thread,
// as 10000 plus the BSD number of its condition; 0 after a call that worked.
int sock_errno();

// The system's own error number (errno) of the last failed socket operation
// of this thread; 0 after a call that worked.
int socket_system_errno();

// Name service.
std::optional<Ipv4Address> resolve_host_name(std::string_view name);  // first IPv4 address
std::optional<std::string> official_host_name(Ipv4Address address);
Ipv4Address local_host_id();  // primary IPv4 address, UNKNOWN_ADDRESS when none

// The local host's name into buffer (zero-terminated, cut to fit); 0 or -1.
int local_host_name(std::span<char> buffer);

// Dotted-decimal text to address with the classic inet_addr rules (parts may
// be fewer than four, octal or hexadecimal); UNKNOWN_ADDRESS for a rejected text.
Ipv4Address dotted_to_address(const char* text);

// Exactly four dotted decimal numbers of 0 to 255 and nothing else; none otherwise.
std::optional<Ipv4Address> strict_dotted_address(std::string_view text);

// Server side, for the loopback test server and the test harness.
Socket listen_on(Ipv4Address address, std::uint16_t port);  // not valid() on failure
Socket accept_connection(const Socket& listener);
bool wait_readable(const Socket& socket, int timeout_ms);
// Makes a send or receive that waits longer than limit_ms fail.
void set_idle_limit(const Socket& socket, int limit_ms);
// Closes with a reset, so that the peer's next receive fails.
void reset_connection(Socket& socket);

// ------------------------------------------------------- file-system services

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

// Packed dates and times, local time: FDATE day (bits 0-4), month (5-8),
// years since 1980 (9-15); FTIME seconds/2 (0-4), minutes (5-10), hours (11-15).
using FDATE = std::uint16_t;
using FTIME = std::uint16_t;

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
std::uint16_t find_first(std::string_view path, std::uint32_t attribute_mask, FILEFINDBUF3& entry);

std::uint16_t query_path_info(std::string_view path, FILESTATUS3& info);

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
int file_status(std::string_view path, FileStatus& status);

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file with a C library mode. A directory cannot be opened as a file.
// After a failure, file_errno() gives the system's error number.
File open_file(std::string_view path, const char* mode);
int file_errno();

// The value of an environment variable, if it is set.
std::optional<std::string> environment_value(const char* name);

// Moves a file to a new name, replacing a file of that name; 0 or an OS/2 code.
std::uint16_t rename_path(std::string_view from, std::string_view to);

// The absolute path with every link resolved, if the entry exists.
std::optional<std::string> real_path(std::string_view path);

// True when the path itself exists and is not a plain file (a link, a directory...).
bool exists_as_other_than_file(std::string_view path);

// The path as the system takes it: a backslash is a directory separator.
std::string native_path(std::string_view path);

// Packed date/time conversions (local time), used by the services above.
bool packed_to_time(FDATE date, FTIME time, std::int64_t& seconds_since_epoch);
void time_to_packed(std::int64_t seconds_since_epoch, FDATE& date, FTIME& time);

}  // namespace platform
