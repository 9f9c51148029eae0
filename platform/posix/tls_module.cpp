// The TLS module's side of its table: the entry points over the OpenSSL
// client (posix/tls_client.cpp), and the platform calls that code makes,
// each passed on to the program's own through the host's table. Built into
// vxt-tls.so alone, which exports vxt_tls_module_table and nothing else.
#include <cerrno>

#include "platform/posix/socket_detail.h"
#include "platform/posix/tls_module.h"

namespace platform {
namespace {

// Set once, before any other entry point is called.
const VxtTlsHost* host = nullptr;

void load_client(const TlsClientFiles* files, TlsClientSetup* setup) {
    *setup = load_tls_client(*files);
}

void start_client(const TlsClientContext* context, const Socket* socket, const TlsPeer* peer,
                  TlsHandshake* handshake) {
    *handshake = start_tls_client(*context, *socket, *peer);
}

long send(TlsClientSession* session, const std::uint8_t* bytes, std::size_t size) {
    return tls_client_send(*session, {bytes, size});
}

long receive(TlsClientSession* session, std::uint8_t* buffer, std::size_t size) {
    return tls_client_receive(*session, {buffer, size});
}

void close(TlsClientSession* session, Socket* socket, CloseResult* result) {
    *result = close_tls_client(*session, *socket);
}

constexpr VxtTlsTable TABLE = {
    VXT_TLS_TABLE_VERSION, load_client, start_client, send, receive, close};

}  // namespace

// The platform's calls, as the module's code makes them.
namespace detail {

long note_result(long result) {
    host->note_error(result < 0 ? errno : 0);
    return result;
}

void note_error(int error) {
    host->note_error(error);
}

}  // namespace detail

int sock_errno() {
    return host->sock_errno();
}

int shutdown_sending(const Socket& socket) {
    return host->shutdown_sending(&socket);
}

CloseResult close_orderly(Socket& socket) {
    CloseResult result;
    host->close_orderly(&socket, &result);
    return result;
}

void Socket::close() {
    host->close_socket(this);
}

}  // namespace platform

extern "C" __attribute__((visibility("default"))) const VxtTlsTable* vxt_tls_module_table(
    const VxtTlsHost* host) {
    if (host == nullptr || host->version != VXT_TLS_TABLE_VERSION) {
        return nullptr;
    }
    platform::host = host;
    return &platform::TABLE;
}
