// The server's side of TLS on POSIX, with OpenSSL 3. The socket is
// non-blocking once the handshake starts, so that every operation waits in
// poll() with its own limit: a client cannot hold one past it by trickling a
// record a byte at a time.
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "platform/posix/socket_detail.h"
#include "platform/tls_server.h"

namespace platform {

void TlsServerContext::Free::operator()(ssl_ctx_st* context) const {
    SSL_CTX_free(context);
}

void TlsSession::Free::operator()(ssl_st* session) const {
    SSL_free(session);
}

namespace {

using Clock = std::chrono::steady_clock;

// The library's reason for the first failure queued on this thread (the
// cause; the later ones name the calls it went through), and an empty queue
// for the next.
std::string library_reason() {
    const unsigned long code = ERR_peek_error();
    ERR_clear_error();
    if (code != 0 && ERR_SYSTEM_ERROR(code)) {
        return std::error_code(ERR_GET_REASON(code), std::generic_category()).message();
    }
    const char* reason = code == 0 ? nullptr : ERR_reason_error_string(code);
    return reason != nullptr ? reason : "the connection failed";
}

std::string failure(const std::string& what, const std::string& file) {
    return what + " " + file + ": " + library_reason();
}

int left_ms(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for what the library asked for, until the deadline; false when the
// time ran out or the socket failed.
bool wait_for(ssl_st* session, int wanted, Clock::time_point deadline) {
    const short events = wanted == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
    for (;;) {
        const int left = left_ms(deadline);
        if (left == 0) {
            return false;
        }
        pollfd entry{SSL_get_fd(session), events, 0};
        const int ready = ::poll(&entry, 1, left);
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

enum class Step { done, wait, closed, failed };

// What one library call's result means; a failure marks the session broken.
Step judge(TlsSession& session, int result, int& wanted) {
    if (result > 0) {
        return Step::done;
    }
    wanted = SSL_get_error(session.get(), result);
    if (wanted == SSL_ERROR_WANT_READ || wanted == SSL_ERROR_WANT_WRITE) {
        return Step::wait;
    }
    if (wanted == SSL_ERROR_ZERO_RETURN) {
        return Step::closed;
    }
    session.mark_broken();
    return Step::failed;
}

// Repeats call (one library operation) until it is done, the peer closed,
// it failed, or the deadline passed; the call's last result, or -1.
template <typename Call>
int repeat_until(TlsSession& session, Call call, Clock::time_point deadline) {
    for (;;) {
        const int result = call();
        int wanted = 0;
        switch (judge(session, result, wanted)) {
            case Step::done:
                return result;
            case Step::closed:
                return 0;
            case Step::failed:
                return -1;
            case Step::wait:
                if (!wait_for(session.get(), wanted, deadline)) {
                    // A record may be half written: nothing more may follow it.
                    session.mark_broken();
                    return -1;
                }
                break;
        }
    }
}

Clock::time_point deadline_in(int limit_ms) {
    return Clock::now() + std::chrono::milliseconds(limit_ms);
}

}  // namespace

TlsServerSetup load_tls_server(const TlsServerFiles& files) {
    TlsServerSetup setup;
    TlsServerContext context(SSL_CTX_new(TLS_server_method()));
    ssl_ctx_st* raw = context.get();
    if (raw == nullptr) {
        setup.error = "cannot start TLS: " + library_reason();
        return setup;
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

TlsAccept accept_tls(const TlsServerContext& context, const Socket& socket, int limit_ms) {
    TlsAccept accepted;
    const Clock::time_point deadline = deadline_in(limit_ms);
    const int descriptor = detail::fd_of(socket);
    const int flags = ::fcntl(descriptor, F_GETFL);
    TlsSession session(SSL_new(context.get()));
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) < 0 || !session.valid() ||
        SSL_set_fd(session.get(), descriptor) != 1) {
        accepted.error = "cannot start TLS: " + library_reason();
        return accepted;
    }
    ERR_clear_error();
    const int result = repeat_until(
        session, [&] { return SSL_accept(session.get()); }, deadline);
    if (result <= 0) {
        accepted.error = result == 0              ? "the client closed"
                         : left_ms(deadline) == 0 ? "no handshake within the time limit"
                                                  : library_reason();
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
        session, [&] { return call(moved); }, deadline_in(limit_ms));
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
        session, [&] { return SSL_shutdown(session.get()) >= 0 ? 1 : -1; }, deadline_in(limit_ms));
}

}  // namespace platform
