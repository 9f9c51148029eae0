#include "core/peer/connection.h"

#include <cstdio>
#include <string>

#include "core/common/dotted.h"
#include "core/peer/exit_statuses.h"

namespace peer {
namespace {

constexpr std::size_t HOST_NAME_BUFFER = 256;

// One connection attempt on a new socket; the failed socket is closed.
bool attempt(platform::Ipv4Address address, int port, PeerConnection& connection, int& status) {
    platform::Socket socket = platform::create_stream_socket();
    if (!socket.valid()) {
        report_socket_error("socket()");
        status = V_EXIT_NO_SOCKET;
        return false;
    }
    std::printf("Connecting to server (%d)...\n", port);
    if (platform::connect_socket(socket, address, static_cast<std::uint16_t>(port)) < 0) {
        return false;
    }
    connection.socket = std::move(socket);
    return true;
}

}  // namespace

void report_socket_error(const char* label) {
    const int error_number = platform::sock_errno();
    std::printf("%s: error code %d\n", label, error_number);
}

platform::Ipv4Address local_host_address(std::string& host_name, LookupReport report) {
    const bool reporting = report == LookupReport::names_and_failures;
    char buffer[HOST_NAME_BUFFER] = {};
    if (platform::local_host_name(buffer) != 0) {
        report_socket_error(reporting ? "gethostname2()" : "gethostname()");
        host_name.clear();
        return platform::UNKNOWN_ADDRESS;
    }
    host_name = buffer;
    if (reporting) {
        std::printf("hostname=(%s)\n", buffer);
    }
    if (const auto address = platform::resolve_host_name(host_name)) {
        return *address;
    }
    if (reporting) {
        std::printf("gethostbyname KO\n");
    }
    return platform::dotted_to_address(buffer);
}

std::uint16_t find_file_info(std::string_view path, platform::FILEFINDBUF3& entry) {
    return platform::find_first(path, platform::FIND_ANY_ENTRY, entry);
}

int resolve_server(std::string_view name, platform::Ipv4Address& address,
                   const ResolveStyle& style) {
    const std::string server(name);
    if (scans_as_dotted_address(server)) {
        address = platform::dotted_to_address(server.c_str());
        if (address == platform::UNKNOWN_ADDRESS) {
            report_socket_error("inet_addr()");
            return V_EXIT_BAD_ADDRESS;
        }
        return V_EXIT_OK;
    }
    if (style.note != nullptr) {
        std::printf("%s", style.note);
    }
    std::printf("Resolving host name %s...\n", server.c_str());
    const auto found = platform::resolve_host_name(server);
    if (!found) {
        report_socket_error(style.lookup_label);
        return V_EXIT_UNKNOWN_HOST;
    }
    address = *found;
    return V_EXIT_OK;
}

int connect_with_fallback(platform::Ipv4Address address, int first_port,
                          PeerConnection& connection) {
    int status = V_EXIT_OK;
    if (attempt(address, first_port, connection, status)) {
        return V_EXIT_OK;
    }
    if (status == V_EXIT_OK && first_port != V_SECOND_PORT &&
        attempt(address, V_SECOND_PORT, connection, status)) {
        return V_EXIT_OK;
    }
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
