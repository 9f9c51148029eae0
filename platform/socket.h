// Client sockets and name resolution: one blocking IPv4 TCP connection and
// the name service, in the shape the commands were designed against.
//
// Error convention: every call here that touches a socket records its
// outcome; right after a call that failed, sock_errno() gives the socket
// error number (10000 plus the BSD number of the condition) and
// socket_system_errno() the system's own. After a call that worked both are 0.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// An IPv4 address as a number: the first dotted number is the most
// significant byte. All ones stands for an address that cannot be found.
using Ipv4Address = std::uint32_t;
inline constexpr Ipv4Address UNKNOWN_ADDRESS = 0xFFFFFFFFu;

// The system's handle of a socket, wide enough for every system's kind;
// INVALID_SOCKET_HANDLE stands for none.
using SocketHandle = std::intptr_t;
inline constexpr SocketHandle INVALID_SOCKET_HANDLE = -1;

// A stream socket that is closed exactly once, by close() or on destruction.
class Socket {
  public:
    Socket() = default;
    explicit Socket(SocketHandle descriptor) : descriptor_(descriptor) {}
    ~Socket() { close(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    Socket(Socket&& other) noexcept
        : descriptor_(std::exchange(other.descriptor_, INVALID_SOCKET_HANDLE)) {}
    Socket& operator=(Socket&& other) noexcept {
        if (this != &other) {
            close();
            descriptor_ = std::exchange(other.descriptor_, INVALID_SOCKET_HANDLE);
        }
        return *this;
    }

    bool valid() const { return descriptor_ != INVALID_SOCKET_HANDLE; }
    SocketHandle descriptor() const { return descriptor_; }
    void close();

  private:
    SocketHandle descriptor_ = INVALID_SOCKET_HANDLE;
};

// Prepares the socket layer; 0 when it is ready, -1 (sock_errno() tells
// why) when it cannot be. Also makes a send on a connection that the peer has
// closed fail instead of ending the process.
int sock_init();

// A new IPv4 stream socket; not valid() on failure.
[[nodiscard]] Socket create_stream_socket();

// Connects to address:port; 0 when connected, -1 on failure. An attempt
// broken in by a signal is not repeated.
[[nodiscard]] int connect_socket(const Socket& socket, Ipv4Address address, std::uint16_t port);

// Ends the sending side: the peer's receives see the close once they have
// taken all that was sent; 0 or -1.
int shutdown_sending(const Socket& socket);

// One send operation: the count sent, or -1 on failure.
[[nodiscard]] long send_some(const Socket& socket, std::span<const std::uint8_t> bytes);

// One receive operation: the count received, 0 when the peer has closed,
// -1 on failure.
[[nodiscard]] long receive_some(const Socket& socket, std::span<std::uint8_t> buffer);

// True when a receive would not wait (data, the peer's close, or an error)
// within timeout_ms.
bool wait_readable(const Socket& socket, int timeout_ms);

int sock_errno();
int socket_system_errno();

// Name service.
std::optional<Ipv4Address> resolve_host_name(std::string_view name);  // first IPv4 address
// The same with the name the look-up found it under: a short name that the
// resolver's search list completed, or an alias's official name (empty
// when the look-up gives none).
struct ResolvedName {
    Ipv4Address address = UNKNOWN_ADDRESS;
    std::string canonical_name;
};
std::optional<ResolvedName> resolve_name(std::string_view name);
std::optional<std::string> official_host_name(Ipv4Address address);
Ipv4Address local_host_id();  // primary IPv4 address, UNKNOWN_ADDRESS when none

// The local host's name into buffer (zero-terminated, cut to fit); 0 or -1.
int local_host_name(std::span<char> buffer);

// Dotted-decimal text to address with the classic inet_addr rules (parts may
// be fewer than four, octal or hexadecimal); UNKNOWN_ADDRESS for a rejected text.
Ipv4Address dotted_to_address(const char* text);

}  // namespace platform
