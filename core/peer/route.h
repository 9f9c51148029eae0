// How a V command reaches its server: the socket layer's start, the socket
// error report, the local host, the server's address, and the connection
// with its one fallback to port 1236.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/net/connection.h"
#include "platform/socket.h"

namespace peer {

inline constexpr int V_PORT = 1234;
inline constexpr int V_SECOND_PORT = 1236;
// A server name as typed is kept to this many characters.
inline constexpr std::size_t MAX_SERVER_NAME = 255;

// Prints "<label>: error code <socket error number>": the number the name
// service or the socket layer left, or the connection's last error.
void report_socket_error(const char* label);
// A TLS failure on the connection prints "<label>: TLS error: <reason>" instead.
void report_socket_error(const char* label, const net::Connection& connection);
void report_socket_error(const char* label, int error_number);

// The local host as a request names it: its name as the system gives it
// (none when it cannot be read), and the IPv4 address that name resolves to
// (first dotted number most significant), or all ones.
struct LocalHost {
    std::optional<std::string> name;
    platform::Ipv4Address address = platform::UNKNOWN_ADDRESS;
};

// What a command says about its local host, each line where it falls: when
// the name cannot be read (with the socket error number), once it is read
// (before it is looked up), and when it does not resolve. A null line is
// not said.
struct LocalHostLines {
    void (*name_unread)(int error_number) = nullptr;
    void (*name_read)(const std::string& name) = nullptr;
    void (*not_resolved)() = nullptr;
};

// The texts a command hands in for its server's look-up: vquery adds a note
// and has its own label; the others take these.
struct ResolveStyle {
    const char* note = nullptr;  // printed before a name is looked up
    const char* lookup_label = "gethostbyname()";
};

// The server as the look-up found it: its address, and the name it was
// found under (empty for an address typed, or where the look-up gives none).
struct ServerFound {
    platform::Ipv4Address address = platform::UNKNOWN_ADDRESS;
    std::string canonical_name;
};

// 0 with the server, or the exit status after the report (2 or 3).
int resolve_server(std::string_view name, ServerFound& server, const ResolveStyle& style = {});

// Settles how the server, found at address, is reached (see
// net::plan_destination and net::plan_for_address): 0, or, after the
// configuration error's line, the exit status of a failed connect.
int plan_destination(std::string_view server_name, const ServerFound& server,
                     net::Destination& destination);

// The steps before a file or message goes out: the socket layer, this host
// (with the command's lines), the server's address, and how it is reached.
// V_EXIT_OK, or the exit status after the report.
struct Route {
    LocalHost local;
    platform::Ipv4Address server = platform::UNKNOWN_ADDRESS;
    net::Destination destination;
};
int prepare_route(std::string_view server_name, const LocalHostLines& lines, Route& route);

// Connects to port first_port and, when the TCP connect fails and it was not
// 1236, once more to 1236, each attempt on a new socket; each port goes
// where the destination maps it, the lines show it unmapped. Then TLS, when
// the destination asks for it: its failure is final, with no second port.
// 0, or the exit status after the report (2 or 3).
int connect_with_fallback(const net::Destination& destination, platform::Ipv4Address address,
                          int first_port, net::Connection& connection);

// Starts the socket layer: 0, or exit status 1 after the report.
int start_sockets();

}  // namespace peer
