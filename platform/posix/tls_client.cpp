// The clients' side of TLS on POSIX, with OpenSSL 3. The settings are set
// here, not left to the system's configuration, so that every machine
// offers and accepts the same.
#include "platform/tls_client.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/certificate_rules.h"
#include "platform/detail/tls_close_order.h"
#include "platform/detail/tls_session_end.h"
#include "platform/full_io.h"
#include "platform/posix/socket_detail.h"
#include "platform/posix/tls_detail.h"

namespace platform {

struct TlsClientContextState : TlsState {
    struct Free {
        void operator()(SSL_CTX* owned) const { SSL_CTX_free(owned); }
    };
    std::unique_ptr<SSL_CTX, Free> context;
    bool has_certificate = false;
};

struct TlsClientSessionState : detail::SessionEnd {
    struct Free {
        void operator()(SSL* owned) const { SSL_free(owned); }
    };
    std::unique_ptr<SSL, Free> session;
    bool has_certificate = false;
    // What the server has said so far, as the library reports it.
    bool server_spoke_tls = false;  // a handshake message or an alert came
    bool certificate_requested = false;
    int alert_received = -1;  // the description of the last alert that came, -1: none
    bool facts_taken = false;
    TlsHandshakeFacts* facts = nullptr;  // filled while the handshake runs
    std::span<const KeyPin> pins;        // the server's key must be one of these, when any
    bool pin_missed = false;
};

namespace {

// TLS alert and handshake message numbers the session watches for.
constexpr unsigned char CERTIFICATE_REQUEST = 13;
// The TLS 1.2 suites offered, those of Mozilla's intermediate profile in its
// order: ECDHE, then DHE, each with AES-GCM or ChaCha20-Poly1305.
constexpr const char* TLS_1_2_SUITES =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-CHACHA20-POLY1305";
// A close_notify may wait this long for room to be sent.
constexpr int CLOSE_NOTIFY_LIMIT_MS = CLOSE_WAIT_MS;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Certificate = std::unique_ptr<X509, X509Free>;

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

Bio memory_bio(std::string_view text) {
    return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// A key file is never asked a passphrase for: the run may have no terminal.
int no_passphrase(char*, int, int, void*) {
    return -1;
}

// Every certificate in a PEM text, in its order.
std::vector<Certificate> read_certificates(std::string_view pem) {
    std::vector<Certificate> certificates;
    const Bio bio = memory_bio(pem);
    while (bio) {
        X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, no_passphrase, nullptr);
        if (certificate == nullptr) {
            break;
        }
        certificates.emplace_back(certificate);
    }
    ERR_clear_error();  // the end of the text reads as a failure
    return certificates;
}

TlsClientSessionState* session_state(const SSL* session) {
    return static_cast<TlsClientSessionState*>(SSL_get_app_data(session));
}

std::string name_text(const X509_NAME* name) {
    const Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || name == nullptr ||
        X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) {
        return {};
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::string time_text(const ASN1_TIME* time) {
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) {
        return {};
    }
    char text[32];
    const std::size_t size = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return std::string(text, size);
}

// The SHA-256 of the certificate's public key info; false when it cannot be had.
bool key_pin(X509* certificate, KeyPin& pin) {
    unsigned char* encoded = nullptr;
    const int size = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &encoded);
    if (size <= 0) {
        return false;
    }
    unsigned int length = 0;
    const bool made = EVP_Digest(encoded, static_cast<std::size_t>(size), pin.data(), &length,
                                 EVP_sha256(), nullptr) == 1 &&
                      length == pin.size();
    OPENSSL_free(encoded);
    return made;
}

std::vector<TlsAltName> alt_names(X509* certificate) {
    std::vector<TlsAltName> found;
    const std::unique_ptr<GENERAL_NAMES, decltype(&GENERAL_NAMES_free)> names(
        static_cast<GENERAL_NAMES*>(
            X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)),
        GENERAL_NAMES_free);
    for (int index = 0; names && index < sk_GENERAL_NAME_num(names.get()); ++index) {
        const GENERAL_NAME* entry = sk_GENERAL_NAME_value(names.get(), index);
        int type = 0;
        const auto* value = static_cast<const ASN1_STRING*>(GENERAL_NAME_get0_value(entry, &type));
        if ((type != GEN_DNS && type != GEN_IPADD) || value == nullptr) {
            continue;
        }
        const unsigned char* bytes = ASN1_STRING_get0_data(value);
        const auto size = static_cast<std::size_t>(std::max(ASN1_STRING_length(value), 0));
        TlsAltName& name = found.emplace_back();
        name.is_address = type == GEN_IPADD;
        if (name.is_address) {
            name.address.assign(bytes, bytes + size);
        } else {
            name.name.assign(reinterpret_cast<const char*>(bytes), size);
        }
    }
    return found;
}

void take_certificate_facts(X509* certificate, TlsHandshakeFacts& facts) {
    facts.subject = name_text(X509_get_subject_name(certificate));
    facts.issuer = name_text(X509_get_issuer_name(certificate));
    facts.alt_names = alt_names(certificate);
    facts.valid_from = time_text(X509_get0_notBefore(certificate));
    facts.valid_until = time_text(X509_get0_notAfter(certificate));
    KeyPin pin{};
    if (key_pin(certificate, pin)) {
        facts.pin = pin_text(pin);
    }
}

// What the verifier leaves to us on the server's own certificate: its key
// among the pins, when there are any, and a key usage, when it has one, that
// allows the signature the server proves its key with (every suite offered
// signs with it). X509_V_OK, or the verification error.
long leaf_fault(X509* certificate, std::span<const KeyPin> pins) {
    if (!pins.empty()) {
        KeyPin pin{};
        if (!key_pin(certificate, pin) || std::find(pins.begin(), pins.end(), pin) == pins.end()) {
            return X509_V_ERR_APPLICATION_VERIFICATION;
        }
    }
    // All bits when there is no key usage, none when the extensions cannot be read.
    if ((X509_get_key_usage(certificate) & KU_DIGITAL_SIGNATURE) == 0) {
        return X509_V_ERR_KEYUSAGE_NO_DIGITAL_SIGNATURE;
    }
    return X509_V_OK;
}

// Called for each certificate of the chain as it is checked: the server's
// own is noted for the trace, whether the check passes or not. The verdict
// stays the library's.
int note_server_certificate(int verdict, X509_STORE_CTX* store) {
    const auto* session = static_cast<const SSL*>(
        X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    TlsClientSessionState* state = session == nullptr ? nullptr : session_state(session);
    X509* certificate = X509_STORE_CTX_get0_cert(store);
    if (state != nullptr && !state->facts_taken && state->facts != nullptr &&
        certificate != nullptr) {
        state->facts_taken = true;
        take_certificate_facts(certificate, *state->facts);
    }
    // The server's own certificate is checked once its chain has passed,
    // inside the handshake: a server that fails gets no client certificate
    // and no Finished of ours.
    if (verdict == 1 && state != nullptr && X509_STORE_CTX_get_error_depth(store) == 0 &&
        certificate != nullptr) {
        const long fault = leaf_fault(certificate, state->pins);
        if (fault != X509_V_OK) {
            state->pin_missed = fault == X509_V_ERR_APPLICATION_VERIFICATION;
            X509_STORE_CTX_set_error(store, static_cast<int>(fault));
            return 0;
        }
    }
    return verdict;
}

// Notes what the server said: whether it spoke TLS at all, asked for a
// client certificate, or sent an alert.
void note_message(int write_p, int, int content_type, const void* buffer, std::size_t length,
                  SSL* session, void*) {
    TlsClientSessionState* state = session_state(session);
    if (state == nullptr || write_p != 0) {
        return;
    }
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    if (content_type == SSL3_RT_HANDSHAKE) {
        state->server_spoke_tls = true;
        if (length > 0 && bytes[0] == CERTIFICATE_REQUEST) {
            state->certificate_requested = true;
        }
    } else if (content_type == SSL3_RT_ALERT && length >= 2 && bytes[0] == SSL3_AL_FATAL) {
        // A warning lets the handshake go on: only a fatal alert explains a failure.
        state->server_spoke_tls = true;
        state->alert_received = bytes[1];
    }
}

TlsFailure verification_failure(long result) {
    switch (result) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return TlsFailure::expired;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return TlsFailure::not_yet_valid;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return TlsFailure::name_mismatch;
        default:
            return TlsFailure::not_trusted;
    }
}

// The alerts a server sends when it wants a client certificate it did not
// get, or does not take the one it got.
bool refuses_client_certificate(int alert) {
    switch (alert) {
        case SSL_AD_HANDSHAKE_FAILURE:
        case SSL_AD_BAD_CERTIFICATE:
        case SSL_AD_UNSUPPORTED_CERTIFICATE:
        case SSL_AD_CERTIFICATE_REVOKED:
        case SSL_AD_CERTIFICATE_EXPIRED:
        case SSL_AD_CERTIFICATE_UNKNOWN:
        case SSL_AD_UNKNOWN_CA:
        case SSL_AD_ACCESS_DENIED:
        case SSL_AD_CERTIFICATE_REQUIRED:
            return true;
        default:
            return false;
    }
}

// The class of a failure on TLS's own account, from what the server said.
TlsFailure classify(const TlsClientSessionState& state, bool timed_out) {
    if (timed_out) {
        return TlsFailure::timed_out;
    }
    if (const long verified = SSL_get_verify_result(state.session.get()); verified != X509_V_OK) {
        return state.pin_missed ? TlsFailure::pin_mismatch : verification_failure(verified);
    }
    if (state.certificate_requested && refuses_client_certificate(state.alert_received)) {
        return state.has_certificate ? TlsFailure::client_certificate_refused
                                     : TlsFailure::client_certificate_asked;
    }
    if (!state.server_spoke_tls) {
        return TlsFailure::not_tls;
    }
    return TlsFailure::failed;
}

// After the server asked for a certificate, a socket that fails under the
// session may have failed because the server refused it and closed: its
// alert may still wait, unread. True when it was there (the session is then
// ended on TLS's account).
// (The read after a socket failure relies on the library keeping a session
// readable after a failed write, as OpenSSL 3.0 does; where it does not, the
// failure stays the socket error it is.)
bool refusal_waiting(TlsClientSessionState& state) {
    if (!state.certificate_requested) {
        return false;
    }
    ERR_clear_error();
    std::array<std::uint8_t, 256> sink{};
    std::size_t moved = 0;
    SSL_read_ex(state.session.get(), sink.data(), sink.size(), &moved);
    if (!refuses_client_certificate(state.alert_received)) {
        ERR_clear_error();
        return false;
    }
    fail(state, classify(state, false), detail::tls_library_reason());
    return true;
}

// Notes how a library call that did not succeed ended the session: the
// peer's close, the socket's own error (kept as the socket error it is), or
// a failure on TLS's account, classified.
void note_end(TlsClientSessionState& state, const detail::TlsCall& call, int saved_errno) {
    using End = TlsClientSessionState::End;
    if (call.end == detail::TlsCallEnd::closed) {
        state.end = End::closed;
    } else if (call.ssl_error == SSL_ERROR_SYSCALL && saved_errno != 0 && !refusal_waiting(state)) {
        ERR_clear_error();
        detail::end_on_socket_error(
            state, saved_errno, std::error_code(saved_errno, std::generic_category()).message());
    } else {
        fail(state, classify(state, call.end == detail::TlsCallEnd::timed_out),
             detail::tls_library_reason());
    }
}

// The result of one read or write: the count, 0 when the peer closed, -1.
template <typename Call>
long move_some(TlsClientSession& session, Call call) {
    TlsClientSessionState* state = session.state<TlsClientSessionState>();
    if (state == nullptr) {
        detail::note_result(0);
        return -1;
    }
    if (state->end != TlsClientSessionState::End::open) {
        return ended_result(*state);
    }
    detail::note_result(0);
    ERR_clear_error();
    std::size_t moved = 0;
    const detail::TlsCall outcome = detail::repeat_tls_call(
        state->session.get(), [&] { return call(moved); }, std::nullopt);
    if (outcome.end == detail::TlsCallEnd::done) {
        return static_cast<long>(moved);
    }
    note_end(*state, outcome, errno);
    return ended_result(*state);
}

// Sets whom the certificate must name; false when that cannot be set, and
// the handshake must not run.
bool expect_peer(SSL* session, const TlsPeer& peer) {
    if (!peer.expected_name.empty()) {
        // A leading dot would take any name under the domain.
        if (peer.expected_name.front() == '.') {
            return false;
        }
        // The certificate's alternative names alone, never its common name;
        // a wildcard stands for one whole label only.
        SSL_set_hostflags(
            session, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
        return SSL_set1_host(session, peer.expected_name.c_str()) == 1;
    }
    if (peer.expected_address == UNKNOWN_ADDRESS) {
        return false;
    }
    const unsigned char address[4] = {static_cast<unsigned char>(peer.expected_address >> 24),
                                      static_cast<unsigned char>(peer.expected_address >> 16),
                                      static_cast<unsigned char>(peer.expected_address >> 8),
                                      static_cast<unsigned char>(peer.expected_address)};
    return X509_VERIFY_PARAM_set1_ip(SSL_get0_param(session), address, sizeof address) == 1;
}

}  // namespace

TlsClientSetup load_tls_client(const TlsClientFiles& files) {
    TlsClientSetup setup;
    // No clean-up at exit: it frees what the process's end frees anyway, and
    // costs half a millisecond a run. The system's openssl.cnf is still read
    // (the default), so that a site's policy (groups, signature algorithms,
    // providers) holds for us as for every other program.
    OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
    auto state = std::make_unique<TlsClientContextState>();
    state->context.reset(SSL_CTX_new(TLS_client_method()));
    SSL_CTX* context = state->context.get();
    if (context == nullptr) {
        setup.problem = TlsFileProblem::library;
        setup.reason = "cannot start TLS: " + detail::tls_library_reason();
        return setup;
    }
    SSL_CTX_set_security_level(context, 2);
    // In TLS 1.2, forward-secret AEAD suites only (TLS 1.3 has no others):
    // no RSA key exchange, no CBC.
    if (SSL_CTX_set_cipher_list(context, TLS_1_2_SUITES) != 1) {
        setup.problem = TlsFileProblem::library;
        setup.reason = "cannot start TLS: " + detail::tls_library_reason();
        return setup;
    }
    // Never a context that would take an older version than the one asked for.
    if (SSL_CTX_set_min_proto_version(context, files.min_version == TlsMinVersion::tls_1_3
                                                   ? TLS1_3_VERSION
                                                   : TLS1_2_VERSION) != 1) {
        setup.problem = TlsFileProblem::library;
        setup.reason = "cannot start TLS: " + detail::tls_library_reason();
        return setup;
    }
    // A server that closes after a whole payload without close_notify ends
    // the stream as a plain close would; a cut before the announced size is
    // still the cut it is.
    SSL_CTX_set_options(
        context, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION | SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Whole records from the socket in as few reads as it can.
    SSL_CTX_set_read_ahead(context, 1);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, note_server_certificate);
    SSL_CTX_set_msg_callback(context, note_message);

    if (!files.trust_pem) {
        SSL_CTX_set_default_verify_paths(context);
    } else {
        const std::vector<Certificate> anchors = read_certificates(*files.trust_pem);
        X509_STORE* store = SSL_CTX_get_cert_store(context);
        if (anchors.empty()) {
            setup.problem = TlsFileProblem::trust;
            setup.reason = "holds no certificate";
            return setup;
        }
        for (const Certificate& anchor : anchors) {
            X509_STORE_add_cert(store, anchor.get());
        }
        ERR_clear_error();  // a certificate given twice is no fault
    }

    if (files.certificate_pem) {
        std::vector<Certificate> chain = read_certificates(*files.certificate_pem);
        if (chain.empty() || SSL_CTX_use_certificate(context, chain.front().get()) != 1) {
            setup.problem = TlsFileProblem::certificate;
            setup.reason = "holds no usable certificate";
            return setup;
        }
        for (std::size_t index = 1; index < chain.size(); ++index) {
            SSL_CTX_add1_chain_cert(context, chain[index].get());
        }
        const Bio bio = memory_bio(files.key_pem);
        const std::unique_ptr<EVP_PKEY, KeyFree> key(
            bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, no_passphrase, nullptr) : nullptr);
        if (!key) {
            ERR_clear_error();
            setup.problem = TlsFileProblem::key;
            setup.reason = "holds no usable private key (one with a passphrase is not read)";
            return setup;
        }
        // The library takes a key only when it is the certificate's.
        if (SSL_CTX_use_PrivateKey(context, key.get()) != 1 ||
            SSL_CTX_check_private_key(context) != 1) {
            ERR_clear_error();
            setup.problem = TlsFileProblem::key;
            setup.reason = "is not the key of the certificate";
            return setup;
        }
        state->has_certificate = true;
    }
    setup.context = TlsClientContext(std::move(state));
    return setup;
}

TlsHandshake start_tls_client(const TlsClientContext& context, const Socket& socket,
                              const TlsPeer& peer) {
    TlsHandshake handshake;
    const detail::TlsDeadline deadline = detail::tls_deadline_in(peer.limit_ms);
    handshake.session = TlsClientSession(std::make_unique<TlsClientSessionState>());
    TlsClientSessionState& state = *handshake.session.state<TlsClientSessionState>();
    state.facts = &handshake.facts;
    state.pins = peer.pins;
    state.has_certificate =
        context.valid() && context.state<TlsClientContextState>()->has_certificate;
    state.session.reset(
        context.valid() ? SSL_new(context.state<TlsClientContextState>()->context.get()) : nullptr);
    SSL* session = state.session.get();
    const int descriptor = detail::fd_of(socket);
    ERR_clear_error();
    // Each record goes out in one send: none waits behind the handshake's
    // last flight for an acknowledgement the server is in no hurry to give.
    const int no_delay = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
    if (session == nullptr || !detail::make_non_blocking(descriptor) ||
        SSL_set_fd(session, descriptor) != 1 || SSL_set_app_data(session, &state) != 1) {
        fail(state, TlsFailure::failed, "cannot start TLS: " + detail::tls_library_reason());
        state.facts = nullptr;
        return handshake;
    }
    const bool checked =
        (peer.sni_name.empty() || SSL_set_tlsext_host_name(session, peer.sni_name.c_str()) == 1) &&
        expect_peer(session, peer);
    if (!checked) {
        // Never a handshake that would take any name.
        fail(state, TlsFailure::failed, "cannot set the name to check");
        state.facts = nullptr;
        return handshake;
    }

    const detail::TlsCall outcome = detail::repeat_tls_call(
        session, [&] { return SSL_connect(session); }, deadline);
    const int saved_errno = errno;
    handshake.facts.protocol = SSL_get_version(session);
    if (const SSL_CIPHER* cipher = SSL_get_current_cipher(session); cipher != nullptr) {
        const char* standard = SSL_CIPHER_standard_name(cipher);
        handshake.facts.cipher = standard != nullptr ? standard : SSL_CIPHER_get_name(cipher);
    }
    // A verdict only on a certificate that was checked: none came from a
    // server that answered in the clear.
    if (state.facts_taken) {
        handshake.facts.verification =
            X509_verify_cert_error_string(SSL_get_verify_result(session));
    }
    state.facts = nullptr;
    if (outcome.end != detail::TlsCallEnd::done) {
        const bool timed_out = outcome.end == detail::TlsCallEnd::timed_out;
        std::string reason = timed_out ? "no handshake within the time limit"
                             : outcome.end == detail::TlsCallEnd::closed
                                 ? "the server closed"
                                 : detail::tls_library_reason();
        if (outcome.ssl_error == SSL_ERROR_SYSCALL && saved_errno != 0) {
            reason = std::error_code(saved_errno, std::generic_category()).message();
        } else if (outcome.ssl_error == SSL_ERROR_SYSCALL) {
            reason = "the server closed";
        }
        fail(state, classify(state, timed_out), std::move(reason));
        return handshake;
    }

    // Checked inside the handshake already; again here, before any record,
    // for a handshake that checked no chain.
    X509* certificate = SSL_get0_peer_certificate(session);
    const long fault =
        certificate == nullptr ? X509_V_ERR_UNSPECIFIED : leaf_fault(certificate, peer.pins);
    if (fault == X509_V_ERR_APPLICATION_VERIFICATION) {
        fail(state, TlsFailure::pin_mismatch, "the public key matches no pin");
        return handshake;
    }
    if (fault != X509_V_OK) {
        handshake.facts.verification = X509_verify_cert_error_string(fault);
        fail(state, TlsFailure::not_trusted, "certificate verify failed");
        return handshake;
    }
    handshake.established = true;
    return handshake;
}

long tls_client_send(TlsClientSession& session, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return 0;
    }
    return move_some(session, [&](std::size_t& moved) {
        return SSL_write_ex(session.state<TlsClientSessionState>()->session.get(), bytes.data(),
                            bytes.size(), &moved);
    });
}

long tls_client_receive(TlsClientSession& session, std::span<std::uint8_t> buffer) {
    if (buffer.empty()) {
        return 0;
    }
    const long first = move_some(session, [&](std::size_t& moved) {
        return SSL_read_ex(session.state<TlsClientSessionState>()->session.get(), buffer.data(),
                           buffer.size(), &moved);
    });
    if (first <= 0) {
        return first;
    }
    // Read on through what has come already, without waiting again: a large
    // buffer takes several records per call.
    TlsClientSessionState& state = *session.state<TlsClientSessionState>();
    SSL* ssl = state.session.get();
    auto filled = static_cast<std::size_t>(first);
    while (filled < buffer.size() && SSL_has_pending(ssl) == 1) {
        std::size_t moved = 0;
        const int result = SSL_read_ex(ssl, buffer.data() + filled, buffer.size() - filled, &moved);
        if (result == 1) {
            filled += moved;
            continue;
        }
        const int error = SSL_get_error(ssl, result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            break;
        }
        // The close or failure waits for the next receive; these bytes go first.
        detail::TlsCall call;
        call.end = error == SSL_ERROR_ZERO_RETURN ? detail::TlsCallEnd::closed
                                                  : detail::TlsCallEnd::failed;
        call.ssl_error = error;
        note_end(state, call, errno);
        break;
    }
    detail::note_result(0);
    return static_cast<long>(filled);
}

namespace {

using detail::DrainEnd;

// Reads and drops what the peer sends until its close, the drain's limit, or
// limit_ms; without waiting, only what has come already. When it waits, the
// socket is waited for whenever the session has nothing decrypted to give,
// so that a record that stops half way costs no more than the limit; and no
// read comes after it, so that neither does a peer that never stops sending
// messages that carry no data.
DrainEnd drain_session(TlsClientSessionState& state, std::size_t& drained, int limit_ms,
                       bool wait) {
    SSL* ssl = state.session.get();
    const detail::TlsDeadline deadline = detail::tls_deadline_in(limit_ms);
    const detail::ReadDeadline bounded(ssl, deadline);
    std::array<std::uint8_t, 4096> sink{};
    while (drained < CLOSE_DRAIN_LIMIT) {
        std::size_t moved = 0;
        ERR_clear_error();
        const int result = SSL_read_ex(ssl, sink.data(), sink.size(), &moved);
        if (result == 1) {
            drained += moved;
            continue;
        }
        detail::TlsCall call;
        call.result = result;
        call.ssl_error = SSL_get_error(ssl, result);
        call.end = detail::TlsCallEnd::failed;
        if (call.ssl_error == SSL_ERROR_ZERO_RETURN) {
            state.end = TlsClientSessionState::End::closed;
            return DrainEnd::peer_closed;
        }
        if (call.ssl_error == SSL_ERROR_WANT_READ || call.ssl_error == SSL_ERROR_WANT_WRITE) {
            if (!wait) {
                return DrainEnd::quiet;
            }
            const detail::SocketWait waited =
                detail::wait_for_socket(ssl, call.ssl_error, deadline);
            if (waited == detail::SocketWait::ready) {
                continue;
            }
            if (waited == detail::SocketWait::timed_out) {
                return DrainEnd::quiet;
            }
            call.ssl_error = SSL_ERROR_SYSCALL;
        }
        note_end(state, call, errno);
        return DrainEnd::failed;
    }
    return DrainEnd::quiet;
}

// The session's parts of the orderly close.
struct CloseSteps : detail::SessionCloseSteps {
    TlsClientSessionState& state;
    DrainEnd drain(std::size_t& drained, int milliseconds, bool wait) {
        return drain_session(state, drained, milliseconds, wait);
    }
    void send_close_notify() {
        SSL* ssl = state.session.get();
        ERR_clear_error();
        const detail::TlsCall sent = detail::repeat_tls_call(
            ssl, [&] { return SSL_shutdown(ssl) >= 0 ? 1 : -1; },
            detail::tls_deadline_in(CLOSE_NOTIFY_LIMIT_MS));
        if (sent.end == detail::TlsCallEnd::failed) {
            note_end(state, sent, errno);
        }
    }
};

}  // namespace

CloseResult close_tls_client(TlsClientSession& session, Socket& socket) {
    TlsClientSessionState* state = session.state<TlsClientSessionState>();
    if (state == nullptr || state->session == nullptr || !socket.valid()) {
        return close_orderly(socket);
    }
    CloseSteps steps{{*state}, *state};
    const CloseResult result = detail::close_in_order(steps, socket);
    ERR_clear_error();
    return result;
}

}  // namespace platform
