#include "core/peer/route.h"

#include <cstdio>
#include <optional>
#include <string>

#include "core/common/host_lookup.h"
#include "core/peer/exit_statuses.h"

namespace peer {
namespace {

// One connection attempt on a new socket: the connect and, when the
// destination asks for it, the handshake. A socket that did not connect is
// closed; a socket that could not be had ends as a failed connect, with its
// status set.
net::OpenEnd attempt(const net::Destination& destination, platform::Ipv4Address address, int port,
                     net::Connection& connection, int& status) {
    if (!connection.create()) {
        report_socket_error("socket()", connection);
        status = V_EXIT_NO_SOCKET;
        return net::OpenEnd::connect_failed;
    }
    std::printf("Connecting to server (%d)...\n", port);
    const net::OpenEnd end = connection.open(destination, address, port);
    if (end == net::OpenEnd::connect_failed) {
        connection.close();
    }
    return end;
}

// This host, with the command's lines where they fall.
LocalHost local_host(const LocalHostLines& lines) {
    LocalHost local;
    local.name = common::local_host_name();
    // Without a name there is nothing to look up, so address keeps its preset UNKNOWN_ADDRESS.
    if (!local.name) {
        if (lines.name_unread != nullptr) {
            lines.name_unread(platform::sock_errno());
        }
        return local;
    }
    if (lines.name_read != nullptr) {
        lines.name_read(*local.name);
    }
    const common::LocalAddress address = common::address_of_host_name(*local.name);
    if (!address.resolved && lines.not_resolved != nullptr) {
        lines.not_resolved();
    }
    local.address = address.address;
    return local;
}

}  // namespace

void report_socket_error(const char* label, int error_number) {
    std::printf("%s: error code %d\n", label, error_number);
}

void report_socket_error(const char* label) {
    report_socket_error(label, platform::sock_errno());
}

void report_socket_error(const char* label, const net::Connection& connection) {
    const net::TransportError& error = connection.last_error();
    // A reason is present for a TLS failure; without one, the number kept in the connection is
    // printed rather than the current sock_errno(), which other calls may have changed since.
    if (!error.reason.empty()) {
        std::printf("%s: TLS error: %s\n", label, error.reason.c_str());
        return;
    }
    report_socket_error(label, error.socket_error);
}

int plan_destination(std::string_view server_name, const ServerFound& server,
                     net::Destination& destination) {
    destination = net::plan_destination(server_name);
    if (!destination.error.empty() ||
        !net::plan_for_address(destination, server.address, server.canonical_name)) {
        std::printf("%s\n", destination.error.c_str());
        return V_EXIT_NOT_CONNECTED;
    }
    return V_EXIT_OK;
}

int resolve_server(std::string_view name, ServerFound& server, const ResolveStyle& style) {
    const common::ServerAddress found = common::server_address(name, [&] {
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
    server = {*found.address, found.canonical_name};
    return V_EXIT_OK;
}

int prepare_route(std::string_view server_name, const LocalHostLines& lines, Route& route) {
    if (const int started = start_sockets(); started != V_EXIT_OK) {
        return started;
    }
    route.local = local_host(lines);
    ServerFound server;
    if (const int resolved = resolve_server(server_name, server); resolved != V_EXIT_OK) {
        return resolved;
    }
    route.server = server.address;
    return plan_destination(server_name, server, route.destination);
}

int connect_with_fallback(const net::Destination& destination, platform::Ipv4Address address,
                          int first_port, net::Connection& connection) {
    int status = V_EXIT_OK;
    net::OpenEnd end = attempt(destination, address, first_port, connection, status);
    // Only a TCP connect that failed is tried again: a TLS failure is final.
    if (end == net::OpenEnd::connect_failed && status == V_EXIT_OK && first_port != V_SECOND_PORT) {
        end = attempt(destination, address, V_SECOND_PORT, connection, status);
    }
    switch (end) {
        case net::OpenEnd::open:
            return V_EXIT_OK;
        case net::OpenEnd::tls_failed:
            std::printf("TLS error with %s: %s\n", destination.host.c_str(),
                        connection.last_error().reason.c_str());
            return V_EXIT_NOT_CONNECTED;
        case net::OpenEnd::connect_failed:
            break;
    }
    if (status == V_EXIT_OK) {
        report_socket_error("connect()", connection);
        status = V_EXIT_NOT_CONNECTED;
    }
    return status;
}

int start_sockets() {
    if (const std::optional<net::TransportError> failed = net::start_sockets()) {
        // The number comes from the returned error, so the report does not depend on what
        // sock_errno() holds by now.
        report_socket_error("sock_init()", failed->socket_error);
        return V_EXIT_NO_SOCKET_LAYER;
    }
    return V_EXIT_OK;
}

}  // namespace peer
