// The server's side of TLS on POSIX, with OpenSSL 3. Every operation has its
// own time limit (see tls_detail.h).
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/posix/socket_detail.h"
#include "platform/posix/tls_detail.h"
#include "platform/tls_server.h"

namespace platform {

void TlsServerContext::Free::operator()(ssl_ctx_st* context) const {
    SSL_CTX_free(context);
}

void TlsSession::Free::operator()(ssl_st* session) const {
    SSL_free(session);
}

namespace {

using detail::tls_library_reason;

std::string failure(const std::string& what, const std::string& file) {
    return what + " " + file + ": " + tls_library_reason();
}

// Repeats call until it is done, the peer closed, it failed, or the deadline
// passed: the call's last result, 0 when the peer closed, or -1. A failure
// or a passed deadline marks the session broken: a record may be half
// written, and nothing more may follow it.
template <typename Call>
int repeat_until(TlsSession& session, Call call, const detail::TlsDeadline& deadline) {
    const detail::TlsCall outcome = detail::repeat_tls_call(session.get(), call, deadline);
    switch (outcome.end) {
        case detail::TlsCallEnd::done:
            return outcome.result;
        case detail::TlsCallEnd::closed:
            return 0;
        case detail::TlsCallEnd::failed:
        case detail::TlsCallEnd::timed_out:
            break;
    }
    session.mark_broken();
    return -1;
}

}  // namespace

namespace {

// A context with the settings every connection's session has, or null.
TlsServerContext new_server_context() {
    TlsServerContext context(SSL_CTX_new(TLS_server_method()));
    ssl_ctx_st* raw = context.get();
    if (raw == nullptr) {
        return context;
    }
    // Set here, not left to the system's configuration, so that every
    // machine's server offers the same.
    SSL_CTX_set_security_level(raw, 2);
    SSL_CTX_set_min_proto_version(raw, TLS1_2_VERSION);
    SSL_CTX_set_options(raw, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION |
                                 SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_TICKET);
    // No tickets and no cache: every connection makes a full handshake, and
    // nothing is sent after the handshake that the client did not ask for.
    SSL_CTX_set_num_tickets(raw, 0);
    SSL_CTX_set_session_cache_mode(raw, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_mode(raw, SSL_MODE_ENABLE_PARTIAL_WRITE);
    return context;
}

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

Bio memory_bio(std::string_view text) {
    return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// The certificate, then each intermediate behind it, from PEM text.
bool use_certificate_chain(ssl_ctx_st* context, std::string_view pem) {
    const Bio bio = memory_bio(pem);
    X509* leaf = bio ? PEM_read_bio_X509_AUX(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    const bool used = leaf != nullptr && SSL_CTX_use_certificate(context, leaf) == 1;
    X509_free(leaf);
    if (!used || SSL_CTX_clear_chain_certs(context) != 1) {
        return false;
    }
    while (X509* next = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        if (SSL_CTX_add0_chain_cert(context, next) != 1) {
            X509_free(next);
            return false;
        }
    }
    // The end of the text is the end of the chain, not a fault.
    ERR_clear_error();
    return true;
}

bool use_key(ssl_ctx_st* context, std::string_view pem) {
    const Bio bio = memory_bio(pem);
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    const bool used = key != nullptr && SSL_CTX_use_PrivateKey(context, key) == 1;
    EVP_PKEY_free(key);
    return used;
}

}  // namespace

TlsServerSetup load_tls_server(const TlsServerFiles& files) {
    TlsServerSetup setup;
    TlsServerContext context = new_server_context();
    ssl_ctx_st* raw = context.get();
    if (raw == nullptr) {
        setup.error = "cannot start TLS: " + tls_library_reason();
        return setup;
    }
    if (SSL_CTX_use_certificate_chain_file(raw, files.certificate.c_str()) != 1) {
        setup.error = failure("cannot use the certificate", files.certificate);
        return setup;
    }
    // Refused too when it is not the certificate's key.
    if (SSL_CTX_use_PrivateKey_file(raw, files.key.c_str(), SSL_FILETYPE_PEM) != 1) {
        setup.error = failure("cannot use the key", files.key);
        return setup;
    }
    if (!files.client_ca.empty()) {
        STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(files.client_ca.c_str());
        if (names == nullptr ||
            SSL_CTX_load_verify_locations(raw, files.client_ca.c_str(), nullptr) != 1) {
            sk_X509_NAME_pop_free(names, X509_NAME_free);
            setup.error = failure("cannot use the client CA", files.client_ca);
            return setup;
        }
        SSL_CTX_set_client_CA_list(raw, names);
        SSL_CTX_set_verify(raw, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
    setup.context = std::move(context);
    return setup;
}

TlsServerSetup load_tls_server_pem(std::string_view certificate_pem, std::string_view key_pem) {
    TlsServerSetup setup;
    TlsServerContext context = new_server_context();
    if (!context.valid()) {
        setup.error = "cannot start TLS: " + tls_library_reason();
    } else if (!use_certificate_chain(context.get(), certificate_pem)) {
        setup.error = "cannot use the certificate: " + tls_library_reason();
    } else if (!use_key(context.get(), key_pem)) {
        // Refused too when it is not the certificate's key.
        setup.error = "cannot use the key: " + tls_library_reason();
    } else {
        setup.context = std::move(context);
    }
    return setup;
}

std::string tls_protocol(const TlsSession& session) {
    return session.valid() ? SSL_get_version(session.get()) : "";
}

TlsAccept accept_tls(const TlsServerContext& context, const Socket& socket, int limit_ms) {
    TlsAccept accepted;
    const detail::TlsDeadline deadline = detail::tls_deadline_in(limit_ms);
    const int descriptor = detail::fd_of(socket);
    TlsSession session(SSL_new(context.get()));
    if (!detail::make_non_blocking(descriptor) || !session.valid() ||
        SSL_set_fd(session.get(), descriptor) != 1) {
        accepted.error = "cannot start TLS: " + tls_library_reason();
        return accepted;
    }
    ERR_clear_error();
    const int result = repeat_until(
        session, [&] { return SSL_accept(session.get()); }, deadline);
    if (result <= 0) {
        accepted.error = result == 0 ? "the client closed"
                         : detail::tls_left_ms(*deadline) == 0
                             ? "no handshake within the time limit"
                             : tls_library_reason();
        return accepted;
    }
    accepted.session = std::move(session);
    return accepted;
}

namespace {

// One read or write (call takes where to put the count moved) within
// limit_ms: the count, 0 when the peer has closed, -1 on failure.
template <typename Call>
long move_some(TlsSession& session, Call call, int limit_ms) {
    if (session.broken()) {
        return -1;
    }
    ERR_clear_error();
    std::size_t moved = 0;
    const int result = repeat_until(
        session, [&] { return call(moved); }, detail::tls_deadline_in(limit_ms));
    return result > 0 ? static_cast<long>(moved) : result;
}

}  // namespace

long tls_send_some(TlsSession& session, std::span<const std::uint8_t> bytes, int limit_ms) {
    return move_some(
        session,
        [&](std::size_t& moved) {
            return SSL_write_ex(session.get(), bytes.data(), bytes.size(), &moved);
        },
        limit_ms);
}

long tls_receive_some(TlsSession& session, std::span<std::uint8_t> buffer, int limit_ms) {
    return move_some(
        session,
        [&](std::size_t& moved) {
            return SSL_read_ex(session.get(), buffer.data(), buffer.size(), &moved);
        },
        limit_ms);
}

bool tls_pending(const TlsSession& session) {
    return session.valid() && SSL_pending(session.get()) > 0;
}

void tls_close(TlsSession& session, int limit_ms) {
    if (!session.valid() || session.broken()) {
        return;
    }
    ERR_clear_error();
    // Only ours: 0 means close_notify went out and the peer's has not come.
    repeat_until(
        session, [&] { return SSL_shutdown(session.get()) >= 0 ? 1 : -1; },
        detail::tls_deadline_in(limit_ms));
}

}  // namespace platform
