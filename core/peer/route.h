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

// 0 with the address, or the exit status after the report (2 or 3).
int resolve_server(std::string_view name, platform::Ipv4Address& address,
                   const ResolveStyle& style = {});

// The steps before a file or message goes out: the socket layer, this host
// (with the command's lines), and the server's address. V_EXIT_OK, or the
// exit status after the report.
struct Route {
    LocalHost local;
    platform::Ipv4Address server = platform::UNKNOWN_ADDRESS;
};
int prepare_route(std::string_view server_name, const LocalHostLines& lines, Route& route);

// Connects to port first_port and, when that fails and it was not 1236,
// once more to 1236, each attempt on a new socket. 0, or the exit status
// after the report (2 or 3).
int connect_with_fallback(platform::Ipv4Address address, int first_port,
                          net::Connection& connection);

// Starts the socket layer: 0, or exit status 1 after the report.
int start_sockets();

}  // namespace peer
