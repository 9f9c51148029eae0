// Shared V operations: the socket error report, the local host's address,
// the file search, the server's address, and the connection to a V server
// with its one fallback to port 1236.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/socket.h"

namespace peer {

inline constexpr int V_PORT = 1234;
inline constexpr int V_SECOND_PORT = 1236;
// A server name as typed is kept to this many characters.
inline constexpr std::size_t MAX_SERVER_NAME = 255;

// Prints "<label>: error code <socket error number>".
void report_socket_error(const char* label);

// The local host's IPv4 address (first dotted number most significant), or
// all ones; the name is left in host_name when it could be read. A name that
// cannot be read is reported ("gethostname()"); nothing else is printed.
// vmsg has a form of its own, with its own lines.
platform::Ipv4Address local_host_address(std::string& host_name);

// The directory entry of a file (dates, times, size); 0 when found. Prints nothing.
std::uint16_t find_file_info(std::string_view path, platform::FILEFINDBUF3& entry);

// The texts a command hands in for its server's look-up: vquery adds a note
// and has its own label; the others take these.
struct ResolveStyle {
    const char* note = nullptr;  // printed before a name is looked up
    const char* lookup_label = "gethostbyname()";
};

// 0 with the address, or the exit status after the report (2 or 3).
int resolve_server(std::string_view name, platform::Ipv4Address& address,
                   const ResolveStyle& style = {});

struct PeerConnection {
    platform::Socket socket;
};

// Connects to port first_port and, when that fails and it was not 1236,
// once more to 1236. 0, or the exit status after the report (2 or 3).
int connect_with_fallback(platform::Ipv4Address address, int first_port,
                          PeerConnection& connection);

// Starts the socket layer: 0, or exit status 1 after the report.
int start_sockets();

}  // namespace peer
