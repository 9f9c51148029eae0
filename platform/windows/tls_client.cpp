// This build has no TLS of its own yet: a host configured for it is refused
// before any connection (see TLS_CLIENT_AVAILABLE), and every call here fails.
#include "platform/tls_client.h"

namespace platform {

struct TlsClientContextState {};
struct TlsClientSessionState {};

TlsClientContext::TlsClientContext() = default;
TlsClientContext::~TlsClientContext() = default;
TlsClientContext::TlsClientContext(TlsClientContext&&) noexcept = default;
TlsClientContext& TlsClientContext::operator=(TlsClientContext&&) noexcept = default;
TlsClientContext::TlsClientContext(std::unique_ptr<TlsClientContextState> state)
    : state_(std::move(state)) {}

TlsClientSession::TlsClientSession() = default;
TlsClientSession::~TlsClientSession() = default;
TlsClientSession::TlsClientSession(TlsClientSession&&) noexcept = default;
TlsClientSession& TlsClientSession::operator=(TlsClientSession&&) noexcept = default;
TlsClientSession::TlsClientSession(std::unique_ptr<TlsClientSessionState> state)
    : state_(std::move(state)) {}

TlsClientSetup load_tls_client(const TlsClientFiles&) {
    TlsClientSetup setup;
    setup.problem = TlsFileProblem::library;
    setup.reason = "this build has no TLS";
    return setup;
}

TlsHandshake start_tls_client(const TlsClientContext&, const Socket&, const TlsPeer&) {
    return {};
}

long tls_client_send(TlsClientSession&, std::span<const std::uint8_t>) {
    return -1;
}

long tls_client_receive(TlsClientSession&, std::span<std::uint8_t>) {
    return -1;
}

CloseResult close_tls_client(TlsClientSession&, Socket& socket) {
    return close_orderly(socket);
}

TlsFailure tls_failure(const TlsClientSession&) {
    return TlsFailure::failed;
}

std::string tls_library_reason(const TlsClientSession&) {
    return "this build has no TLS";
}

}  // namespace platform
