// A Windows build's test server speaks no TLS: nothing here is ever loaded.
#include "platform/tls_server.h"

namespace platform {

void TlsServerContext::Free::operator()(ssl_ctx_st* /*context*/) const {}

void TlsSession::Free::operator()(ssl_st* /*session*/) const {}

TlsServerSetup load_tls_server(const TlsServerFiles& /*files*/) {
    return {TlsServerContext(), "this build has no TLS"};
}

TlsServerSetup load_tls_server_pem(std::string_view /*certificate_pem*/,
                                   std::string_view /*key_pem*/) {
    return {TlsServerContext(), "this build has no TLS"};
}

std::string tls_protocol(const TlsSession& /*session*/) {
    return "";
}

TlsAccept accept_tls(const TlsServerContext& /*context*/, const Socket& /*socket*/,
                     int /*limit_ms*/) {
    return {TlsSession(), "this build has no TLS"};
}

long tls_send_some(TlsSession& /*session*/, std::span<const std::uint8_t> /*bytes*/,
                   int /*limit_ms*/) {
    return -1;
}

long tls_receive_some(TlsSession& /*session*/, std::span<std::uint8_t> /*buffer*/,
                      int /*limit_ms*/) {
    return -1;
}

bool tls_pending(const TlsSession& /*session*/) {
    return false;
}

void tls_close(TlsSession& /*session*/, int /*limit_ms*/) {}

}  // namespace platform
