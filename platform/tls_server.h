// The server's side of TLS over an accepted connection, for the loopback test
// server only: the client programs do not carry it. OpenSSL 3 on POSIX; a
// Windows build has none (TLS_SERVER_AVAILABLE is false there, and
// load_tls_server always fails).
//
// Error convention: every call reports its outcome by its result; the
// library's own reason, where there is one, comes back as text. Nothing here
// sets sock_errno().
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/socket.h"
#include "platform/stream.h"

// The library's own types, named here so that its headers stay in one source.
struct ssl_ctx_st;
struct ssl_st;

namespace platform {

#if defined(_WIN32)
inline constexpr bool TLS_SERVER_AVAILABLE = false;
#else
inline constexpr bool TLS_SERVER_AVAILABLE = true;
#endif

struct TlsServerFiles {
    std::string certificate;  // PEM: the server's certificate, then any intermediates
    std::string key;          // PEM: its private key
    std::string client_ca;    // PEM: when given, clients must show a certificate it signed
};

// What every connection's session is made from: the certificate, its key and
// the settings (TLS 1.2 at least, security level 2, no renegotiation, no
// compression, no session tickets), loaded once.
class TlsServerContext {
  public:
    bool valid() const { return context_ != nullptr; }
    ssl_ctx_st* get() const { return context_.get(); }

    struct Free {
        void operator()(ssl_ctx_st* context) const;
    };
    explicit TlsServerContext(ssl_ctx_st* context = nullptr) : context_(context) {}

  private:
    std::unique_ptr<ssl_ctx_st, Free> context_;
};

struct TlsServerSetup {
    TlsServerContext context;  // not valid() on failure
    std::string error;         // why, with the file it concerns
};
TlsServerSetup load_tls_server(const TlsServerFiles& files);
// The same from the PEM texts themselves (no client CA), for a process that
// may open no file: the certificate, then any intermediates; and its key.
TlsServerSetup load_tls_server_pem(std::string_view certificate_pem, std::string_view key_pem);

// One connection's session. It uses the socket's descriptor but does not own
// it: the socket must outlive the session.
class TlsSession {
  public:
    bool valid() const { return session_ != nullptr; }
    ssl_st* get() const { return session_.get(); }
    // A fatal error ended the session: it can send nothing more, not even
    // close_notify.
    bool broken() const { return broken_; }
    void mark_broken() { broken_ = true; }

    struct Free {
        void operator()(ssl_st* session) const;
    };
    explicit TlsSession(ssl_st* session = nullptr) : session_(session) {}

  private:
    std::unique_ptr<ssl_st, Free> session_;
    bool broken_ = false;
};

struct TlsAccept {
    TlsSession session;  // not valid() when the handshake failed
    std::string error;   // why: the library's reason, or the time limit
};

// Makes the socket non-blocking (every call below waits by itself, within
// its limit) and runs the server's side of the handshake, which must end
// within limit_ms.
TlsAccept accept_tls(const TlsServerContext& context, const Socket& socket, int limit_ms);

// One send of at most one record's worth of bytes, within limit_ms: the
// count sent, 0 when the peer has closed, -1 on failure or when the time
// ran out.
[[nodiscard]] long tls_send_some(TlsSession& session, std::span<const std::uint8_t> bytes,
                                 int limit_ms);

// One receive within limit_ms: the count received, 0 when the peer has
// closed (with close_notify or without), -1 on failure or when the time ran
// out.
[[nodiscard]] long tls_receive_some(TlsSession& session, std::span<std::uint8_t> buffer,
                                    int limit_ms);

// True when decrypted bytes wait in the session: a receive takes them
// without waiting for the socket.
bool tls_pending(const TlsSession& session);

// The protocol an accepted session speaks, as the library names it
// ("TLSv1.3"); empty for none.
std::string tls_protocol(const TlsSession& session);

// Sends close_notify, waiting at most limit_ms for room to send it, and not
// for the peer's; nothing once the session is broken. The socket is the
// caller's to close afterwards.
void tls_close(TlsSession& session, int limit_ms);

// The session, once accepted, as the layer of its socket's stream: each
// send or receive waits at most wait_limit_ms (see Stream::set_wait_limit),
// and its end sends close_notify within close_limit_ms.
std::unique_ptr<StreamLayer> tls_server_layer(TlsSession session, int wait_limit_ms,
                                              int close_limit_ms);

}  // namespace platform
