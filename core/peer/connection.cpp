/*
 * Takes a V command from a typed server name to a connected socket, printing failures and
 * returning exit statuses on the way. resolve_server() yields the address that
 * connect_with_fallback() takes, which tries one or two ports through attempt() and leaves the
 * connected socket in the caller's PeerConnection. Failures are printed by report_socket_error()
 * from the platform's current error number.
 */
#include "core/peer/connection.h"

#include <cstdio>
#include <optional>
#include <string>

#include "core/common/host_lookup.h"
#include "core/common/wire_trace.h"
#include "core/peer/exit_statuses.h"

namespace peer {
namespace {

// One connection attempt on a new socket; the failed socket is closed.
bool attempt(platform::Ipv4Address address, int port, PeerConnection& connection, int& status) {
    platform::Socket socket = platform::create_stream_socket();
    if (!socket.valid()) {
        report_socket_error("socket()");
        status = V_EXIT_NO_SOCKET;
        return false;
    }
    std::printf("Connecting to server (%d)...\n", port);
    const bool connected =
        platform::connect_socket(socket, address, static_cast<std::uint16_t>(port)) == 0;
    wire_trace::connect_outcome(address, port, connected);
    // status is written only when no socket can be had. A failed connect leaves it V_EXIT_OK,
    // which tells connect_with_fallback() that another port may be tried and that nothing has been
    // reported yet.
    if (!connected) {
        return false;
    }
    connection.socket = std::move(socket);
    return true;
}

}  // namespace

void report_socket_error(const char* label) {
    // Read first, since printf may itself change the error number.
    const int error_number = platform::sock_errno();
    std::printf("%s: error code %d\n", label, error_number);
}

platform::Ipv4Address local_host_address(std::string& host_name) {
    const std::optional<std::string> name = host_lookup::local_host_name();
    if (!name) {
        report_socket_error("gethostname()");
        host_name.clear();
        return platform::UNKNOWN_ADDRESS;
    }
    host_name = *name;
    return host_lookup::address_of_host_name(host_name).address;
}

std::uint16_t find_file_info(std::string_view path, platform::FILEFINDBUF3& entry) {
    return platform::find_first(path, platform::FIND_ANY_ENTRY, entry);
}

int resolve_server(std::string_view name, platform::Ipv4Address& address,
                   const ResolveStyle& style) {
    const host_lookup::ServerAddress found = host_lookup::server_address(name, [&] {
        if (style.note != nullptr) {
            std::printf("%s", style.note);
        }
        std::printf("Resolving host name %.*s...\n", static_cast<int>(name.size()), name.data());
    });
    if (found.dotted && *found.address == platform::UNKNOWN_ADDRESS) {
        report_socket_error("inet_addr()");
        return V_EXIT_BAD_ADDRESS;
    }
    if (!found.address) {
        report_socket_error(style.lookup_label);
        return V_EXIT_UNKNOWN_HOST;
    }
    address = *found.address;
    return V_EXIT_OK;
}

int connect_with_fallback(platform::Ipv4Address address, int first_port,
                          PeerConnection& connection) {
    int status = V_EXIT_OK;
    if (attempt(address, first_port, connection, status)) {
        return V_EXIT_OK;
    }
    // With first_port 1234 a failed connect goes on to 1236; with 1236 there is one attempt. A
    // missing socket ends it at once, whatever the port.
    if (status == V_EXIT_OK && first_port != V_SECOND_PORT &&
        attempt(address, V_SECOND_PORT, connection, status)) {
        return V_EXIT_OK;
    }
    // Still V_EXIT_OK means the last attempt failed in connect and has not been reported; a
    // missing socket has already printed its line and set its status.
    if (status == V_EXIT_OK) {
        report_socket_error("connect()");
        status = V_EXIT_NOT_CONNECTED;
    }
    return status;
}

int start_sockets() {
    if (platform::sock_init() != 0) {
        report_socket_error("sock_init()");
        return V_EXIT_NO_SOCKET_LAYER;
    }
    return V_EXIT_OK;
}

}  // namespace peer
