// The clients' side of TLS on Windows, through the system's own provider
// (Schannel, by SSPI). The provider is asked to check nothing: the server's
// certificate is checked here on every connection (certificate_check.h),
// since a provider that checks less would otherwise pass what the POSIX
// build refuses. The socket stays blocking; the handshake's time limit and
// the close's wait are kept with select().
#include "platform/tls_client.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/detail/tls_close_order.h"
#include "platform/detail/tls_session_end.h"
#include "platform/socket_errors.h"
#include "platform/tls_handshake_watch.h"
#include "platform/windows/certificate_check.h"
#include "platform/windows/socket_detail.h"
#include "platform/windows/system.h"
// clang-format off
#define SECURITY_WIN32
#define SCHANNEL_USE_BLACKLISTS
#include <security.h>
#include <subauth.h>
#include <schannel.h>
// clang-format on

namespace platform {

namespace {

// One credentials handle, freed when the last session that uses it goes.
struct Credentials {
    CredHandle handle{};
    Credentials() = default;
    ~Credentials() { ::FreeCredentialsHandle(&handle); }
    Credentials(const Credentials&) = delete;
    Credentials& operator=(const Credentials&) = delete;
};

}  // namespace

struct TlsClientContextState : TlsState {
    std::shared_ptr<Credentials> credentials;
    windows::CertificateStore anchors;  // none: the roots the system trusts
    TlsMinVersion min_version = TlsMinVersion::tls_1_2;
};

struct TlsClientSessionState : detail::SessionEnd {
    SOCKET socket = INVALID_SOCKET;
    std::shared_ptr<Credentials> credentials;
    std::wstring target;  // the name sent in the handshake; empty: none
    CtxtHandle context{};
    bool has_context = false;
    SecPkgContext_StreamSizes sizes{};
    bool tls_1_3 = false;
    // Bytes from the socket not yet decrypted, [incoming_begin, incoming_end).
    std::vector<std::uint8_t> incoming;
    std::size_t incoming_begin = 0;
    std::size_t incoming_end = 0;
    // Decrypted bytes the caller has not taken yet.
    std::vector<std::uint8_t> plain;
    std::size_t plain_begin = 0;
    std::vector<std::uint8_t> outgoing;
    bool post_handshake_pending = false;  // a TLS 1.3 message the provider must see whole
    // What the server has said so far.
    detail::HandshakeWatch watch;
    bool watching = false;  // while the handshake runs
    bool certificate_requested = false;

    TlsClientSessionState() = default;
    ~TlsClientSessionState() {
        if (has_context) {
            ::DeleteSecurityContext(&context);
        }
    }
    TlsClientSessionState(const TlsClientSessionState&) = delete;
    TlsClientSessionState& operator=(const TlsClientSessionState&) = delete;
};

namespace {

using End = TlsClientSessionState::End;

constexpr DWORD CONTEXT_REQUEST = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                  ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY |
                                  ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR |
                                  ISC_REQ_MANUAL_CRED_VALIDATION | ISC_REQ_USE_SUPPLIED_CREDS;
// Room for several whole records per receive, and a flight of handshake
// messages; a handshake message may need more, up to the limit.
constexpr std::size_t INCOMING_SIZE = std::size_t{80} * 1024;
constexpr std::size_t INCOMING_LIMIT = std::size_t{1024} * 1024;
// Records encrypted before one send.
constexpr std::size_t RECORDS_PER_SEND = 4;
constexpr unsigned char ALERT_RECORD = 21;

// A deadline in the system's milliseconds; 0: none.
using Deadline = ULONGLONG;

Deadline deadline_in(int milliseconds) {
    return ::GetTickCount64() + static_cast<ULONGLONG>(std::max(milliseconds, 0)) + 1;
}

enum class Wait { ready, timed_out, failed };

// Waits until the socket has something to read, or the deadline passes; a
// deadline that has passed already: only looks.
Wait wait_readable(SOCKET socket, Deadline deadline) {
    const ULONGLONG now = ::GetTickCount64();
    const ULONGLONG left = deadline > now ? deadline - now : 0;
    timeval limit{static_cast<long>(left / 1000), static_cast<long>(left % 1000 * 1000)};
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    const int ready = ::select(0, &readable, nullptr, nullptr, &limit);
    return ready > 0 ? Wait::ready : ready == 0 ? Wait::timed_out : Wait::failed;
}

bool send_whole(SOCKET socket, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const int step = static_cast<int>(std::min<std::size_t>(size, 1u << 30));
        const int sent = ::send(socket, reinterpret_cast<const char*>(bytes), step, 0);
        if (sent <= 0) {
            return false;
        }
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

std::string status_text(SECURITY_STATUS status) {
    char text[256] = {};
    const DWORD size =
        ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                         static_cast<DWORD>(status), 0, text, sizeof text, nullptr);
    std::string words(text, size);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                              words.back() == '.')) {
        words.pop_back();
    }
    const std::string number = windows::hex_code(static_cast<std::uint32_t>(status));
    return words.empty() ? number : words + " (" + number + ")";
}

void socket_failed(TlsClientSessionState& state, int error) {
    detail::end_on_socket_error(state, error, socket_error_text(error));
}

// The class of a handshake failure, from what the server said.
TlsFailure classify(const TlsClientSessionState& state, bool timed_out) {
    if (timed_out) {
        return TlsFailure::timed_out;
    }
    if (state.certificate_requested || state.watch.certificate_requested) {
        return TlsFailure::client_certificate_asked;
    }
    return state.watch.spoke_tls ? TlsFailure::failed : TlsFailure::not_tls;
}

enum class Received { some, closed, failed, timed_out };

// Reads more of the stream behind what is unread; with a deadline, waits for
// it no longer than that.
Received receive_more(TlsClientSessionState& state, std::optional<Deadline> deadline) {
    std::vector<std::uint8_t>& incoming = state.incoming;
    if (state.incoming_begin > 0) {
        std::memmove(incoming.data(), incoming.data() + state.incoming_begin,
                     state.incoming_end - state.incoming_begin);
        state.incoming_end -= state.incoming_begin;
        state.incoming_begin = 0;
    }
    if (state.incoming_end == incoming.size()) {
        if (incoming.size() >= INCOMING_LIMIT) {
            fail(state, TlsFailure::failed,
                 "a message larger than " + std::to_string(INCOMING_LIMIT) + " bytes");
            return Received::failed;
        }
        incoming.resize(incoming.size() * 2);
    }
    if (deadline) {
        const Wait waited = wait_readable(state.socket, *deadline);
        if (waited == Wait::timed_out) {
            return Received::timed_out;
        }
        if (waited == Wait::failed) {
            socket_failed(state, ::WSAGetLastError());
            return Received::failed;
        }
    }
    const int room = static_cast<int>(incoming.size() - state.incoming_end);
    const int count = ::recv(
        state.socket, reinterpret_cast<char*>(incoming.data() + state.incoming_end), room, 0);
    if (count < 0) {
        socket_failed(state, ::WSAGetLastError());
        return Received::failed;
    }
    if (count == 0) {
        return Received::closed;
    }
    if (state.watching) {
        detail::watch_handshake(state.watch,
                                std::span<const std::uint8_t>(incoming.data() + state.incoming_end,
                                                              static_cast<std::size_t>(count)));
    }
    state.incoming_end += static_cast<std::size_t>(count);
    return Received::some;
}

// One call of the handshake on what is unread; sends what the provider
// gives to send, and keeps what it leaves unread.
SECURITY_STATUS handshake_step(TlsClientSessionState& state) {
    SecBuffer in[2] = {};
    in[0].BufferType = SECBUFFER_TOKEN;
    in[0].pvBuffer = state.incoming.data() + state.incoming_begin;
    in[0].cbBuffer = static_cast<unsigned long>(state.incoming_end - state.incoming_begin);
    in[1].BufferType = SECBUFFER_EMPTY;
    SecBufferDesc in_description{SECBUFFER_VERSION, 2, in};
    SecBuffer out[1] = {};
    out[0].BufferType = SECBUFFER_TOKEN;
    SecBufferDesc out_description{SECBUFFER_VERSION, 1, out};
    ULONG attributes = 0;
    const bool first = !state.has_context;
    wchar_t* target = state.target.empty() ? nullptr : state.target.data();
    const SECURITY_STATUS status = ::InitializeSecurityContextW(
        &state.credentials->handle, first ? nullptr : &state.context, target, CONTEXT_REQUEST, 0, 0,
        first ? nullptr : &in_description, 0, &state.context, &out_description, &attributes,
        nullptr);
    if (first && (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK)) {
        state.has_context = true;
    }
    if (out[0].pvBuffer != nullptr) {
        const bool sent =
            out[0].cbBuffer == 0 ||
            send_whole(state.socket, static_cast<const std::uint8_t*>(out[0].pvBuffer),
                       out[0].cbBuffer);
        const int error = sent ? 0 : ::WSAGetLastError();
        ::FreeContextBuffer(out[0].pvBuffer);
        // An alert that cannot go out changes nothing: the handshake failed.
        if (!sent && !FAILED(status)) {
            socket_failed(state, error);
            return SEC_E_INTERNAL_ERROR;
        }
    }
    if (!first && status != SEC_E_INCOMPLETE_MESSAGE) {
        state.incoming_begin =
            in[1].BufferType == SECBUFFER_EXTRA
                ? state.incoming_end -
                      std::min<std::size_t>(in[1].cbBuffer,
                                            state.incoming_end - state.incoming_begin)
                : state.incoming_end;
    }
    return status;
}

// An algorithm of the suite in the system's words.
std::string algorithm_name(ALG_ID algorithm) {
    struct Known {
        ALG_ID algorithm;
        const char* name;
    };
    static constexpr Known KNOWN[] = {
        {CALG_AES_128, "AES-128"}, {CALG_AES_192, "AES-192"},
        {CALG_AES_256, "AES-256"}, {CALG_AES, "AES"},
        {CALG_3DES, "3DES"},       {CALG_SHA1, "SHA-1"},
        {CALG_SHA_256, "SHA-256"}, {CALG_SHA_384, "SHA-384"},
        {CALG_SHA_512, "SHA-512"}, {CALG_ECDH_EPHEM, "ECDHE"},
        {CALG_ECDH, "ECDH"},       {CALG_DH_EPHEM, "DHE"},
        {CALG_RSA_KEYX, "RSA"},    {0, "none"},
    };
    for (const Known& known : KNOWN) {
        if (known.algorithm == algorithm) {
            return known.name;
        }
    }
    return windows::hex_code(static_cast<std::uint32_t>(algorithm), 4);
}

// The protocol and suite agreed, in the trace's words: the suite's standard
// name where the system gives it whole, else its parts in the system's words.
void take_session_facts(TlsClientSessionState& state, TlsHandshakeFacts& facts) {
    SecPkgContext_ConnectionInfo connection{};
    if (::QueryContextAttributesW(&state.context, SECPKG_ATTR_CONNECTION_INFO, &connection) ==
        SEC_E_OK) {
        state.tls_1_3 = (connection.dwProtocol & SP_PROT_TLS1_3_CLIENT) != 0;
        facts.protocol = state.tls_1_3                                          ? "TLSv1.3"
                         : (connection.dwProtocol & SP_PROT_TLS1_2_CLIENT) != 0 ? "TLSv1.2"
                                                                                : "unknown";
    }
    SecPkgContext_CipherInfo cipher{};
    cipher.dwVersion = SECPKGCONTEXT_CIPHERINFO_V1;
    if (::QueryContextAttributesW(&state.context, SECPKG_ATTR_CIPHER_INFO, &cipher) == SEC_E_OK) {
        const std::wstring_view name(cipher.szCipherSuite);
        const bool standard =
            name.starts_with(L"TLS_") && std::all_of(name.begin(), name.end(), [](wchar_t c) {
                return (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_';
            });
        if (standard) {
            facts.cipher = std::string(name.begin(), name.end());
            return;
        }
    }
    facts.cipher = algorithm_name(connection.aiCipher) + ", hash " +
                   algorithm_name(connection.aiHash) + ", key exchange " +
                   algorithm_name(connection.aiExch) + " (the system's words)";
}

// The credentials of a run: no client certificate, never one the system
// would pick by itself, and no check by the provider (they are made here).
// The newer form where the system takes it, the older one otherwise.
std::shared_ptr<Credentials> acquire_credentials(TlsMinVersion min_version,
                                                 SECURITY_STATUS& status) {
    auto credentials = std::make_shared<Credentials>();
    constexpr DWORD FLAGS =
        SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
    const bool only_1_3 = min_version == TlsMinVersion::tls_1_3;
    TLS_PARAMETERS parameters{};
    parameters.grbitDisabledProtocols = SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT |
                                        SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT |
                                        (only_1_3 ? SP_PROT_TLS1_2_CLIENT : 0);
    SCH_CREDENTIALS newer{};
    newer.dwVersion = SCH_CREDENTIALS_VERSION;
    newer.dwFlags = FLAGS;
    newer.cTlsParameters = 1;
    newer.pTlsParameters = &parameters;
    wchar_t package[] = UNISP_NAME_W;
    status = ::AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &newer,
                                         nullptr, nullptr, &credentials->handle, nullptr);
    if (status == SEC_E_OK) {
        return credentials;
    }
    const DWORD tried[] = {
        DWORD{SP_PROT_TLS1_3_CLIENT} | (only_1_3 ? DWORD{0} : DWORD{SP_PROT_TLS1_2_CLIENT}),
        only_1_3 ? DWORD{0} : DWORD{SP_PROT_TLS1_2_CLIENT}};
    for (const DWORD protocols : tried) {
        if (protocols == 0) {
            continue;
        }
        SCHANNEL_CRED older{};
        older.dwVersion = SCHANNEL_CRED_VERSION;
        older.dwFlags = FLAGS;
        older.grbitEnabledProtocols = protocols;
        status =
            ::AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &older,
                                        nullptr, nullptr, &credentials->handle, nullptr);
        if (status == SEC_E_OK) {
            return credentials;
        }
    }
    return nullptr;
}

// The server's certificate, with those it sent beside it in its store.
struct RemoteCertificate {
    PCCERT_CONTEXT certificate = nullptr;
    ~RemoteCertificate() {
        if (certificate != nullptr) {
            ::CertFreeCertificateContext(certificate);
        }
    }
};

// Judges what the server's handshake has shown so far, before the provider
// answers it: first bytes that are no TLS end it at once, and a certificate
// sent in the clear is checked as it comes, so that a server that fails the
// checks gets no Finished of ours. False when the handshake must end.
bool judge_early(TlsClientSessionState& state, const TlsClientContext& context, const TlsPeer& peer,
                 TlsHandshakeFacts& facts) {
    detail::HandshakeWatch& watch = state.watch;
    if (watch.first == detail::FirstBytes::not_tls) {
        fail(state, TlsFailure::not_tls, "the server's first bytes are no TLS record");
        return false;
    }
    if (watch.certificates.empty()) {
        return true;
    }
    windows::CertificateStore sent(
        ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
    PCCERT_CONTEXT server = nullptr;
    for (const std::vector<std::uint8_t>& encoded : watch.certificates) {
        if (sent.get() == nullptr ||
            !::CertAddEncodedCertificateToStore(
                sent.get(), X509_ASN_ENCODING, encoded.data(), static_cast<DWORD>(encoded.size()),
                CERT_STORE_ADD_ALWAYS, server == nullptr ? &server : nullptr)) {
            break;
        }
    }
    watch.certificates.clear();  // checked once
    if (server == nullptr) {
        return true;  // left to the check after the handshake
    }
    RemoteCertificate held{server};
    windows::take_certificate_facts(server, facts);
    const windows::CertificateVerdict verdict = windows::check_server_certificate(
        server, context.state<TlsClientContextState>()->anchors.get(), peer);
    facts.verification = verdict.verification;
    if (verdict.failure != TlsFailure::none) {
        fail(state, verdict.failure, "certificate verify failed: " + verdict.verification);
        return false;
    }
    return true;
}

}  // namespace

TlsClientSetup load_tls_client(const TlsClientFiles& files) {
    TlsClientSetup setup;
    auto state = std::make_unique<TlsClientContextState>();
    if (files.certificate_pem) {
        setup.problem = TlsFileProblem::certificate;
        setup.reason = "this build has no client certificates";
        return setup;
    }
    if (files.trust_pem) {
        std::size_t count = 0;
        state->anchors = windows::read_pem_certificates(*files.trust_pem, count);
        if (count == 0) {
            setup.problem = TlsFileProblem::trust;
            setup.reason = "holds no certificate";
            return setup;
        }
    }
    state->min_version = files.min_version;
    SECURITY_STATUS status = SEC_E_OK;
    state->credentials = acquire_credentials(files.min_version, status);
    if (!state->credentials) {
        setup.problem = TlsFileProblem::library;
        setup.reason = "cannot start TLS: " + status_text(status);
        return setup;
    }
    setup.context = TlsClientContext(std::move(state));
    return setup;
}

TlsHandshake start_tls_client(const TlsClientContext& context, const Socket& socket,
                              const TlsPeer& peer) {
    TlsHandshake handshake;
    const Deadline deadline = deadline_in(peer.limit_ms);
    handshake.session = TlsClientSession(std::make_unique<TlsClientSessionState>());
    TlsClientSessionState& state = *handshake.session.state<TlsClientSessionState>();
    if (!context.valid() || !context.state<TlsClientContextState>()->credentials) {
        fail(state, TlsFailure::failed, "cannot start TLS: no credentials");
        return handshake;
    }
    if (peer.expected_name.empty() && peer.expected_address == UNKNOWN_ADDRESS) {
        // Never a handshake that would take any name.
        fail(state, TlsFailure::failed, "cannot set the name to check");
        return handshake;
    }
    state.socket = detail::handle_of(socket);
    state.credentials = context.state<TlsClientContextState>()->credentials;
    state.target.assign(peer.sni_name.begin(), peer.sni_name.end());
    state.incoming.resize(INCOMING_SIZE);
    // Each record goes out in one send: none waits behind the handshake's
    // last flight for an acknowledgement the server is in no hurry to give.
    const BOOL no_delay = TRUE;
    ::setsockopt(state.socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay),
                 sizeof no_delay);

    state.watching = true;
    SECURITY_STATUS status = handshake_step(state);
    int asked_for_certificate = 0;
    bool timed_out = false;
    while (state.end == End::open && status != SEC_E_OK) {
        // Looked at on every turn, not only in the wait: a server that never
        // stops sending keeps the socket readable, and the wait never comes.
        if (::GetTickCount64() >= deadline) {
            timed_out = true;
            fail(state, classify(state, true), "no handshake within the time limit");
            break;
        }
        if (status == SEC_I_INCOMPLETE_CREDENTIALS && asked_for_certificate++ == 0) {
            // There is none to give: the handshake goes on without one.
            state.certificate_requested = true;
        } else if (status == SEC_I_CONTINUE_NEEDED && state.incoming_begin < state.incoming_end) {
            // More of the server's flight is here already.
        } else if (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_INCOMPLETE_MESSAGE) {
            const Received received = receive_more(state, deadline);
            if (received == Received::timed_out) {
                timed_out = true;
                fail(state, classify(state, true), "no handshake within the time limit");
            } else if (received == Received::closed) {
                fail(state, classify(state, false), "the server closed");
            } else if (received == Received::failed && state.end == End::socket_failed) {
                fail(state, classify(state, false), socket_error_text(state.socket_error));
            }
            if (received != Received::some || !judge_early(state, context, peer, handshake.facts)) {
                break;
            }
        } else {
            fail(state, classify(state, false), status_text(status));
            break;
        }
        status = handshake_step(state);
    }
    if (state.end == End::socket_failed) {
        fail(state, classify(state, timed_out), state.library_reason);
    }
    state.watching = false;
    if (state.end != End::open) {
        return handshake;
    }

    take_session_facts(state, handshake.facts);
    // Not every provider keeps to the versions it was given: an older one
    // than asked for ends the session before anything is checked or sent.
    const bool version_allowed =
        handshake.facts.protocol == "TLSv1.3" ||
        (handshake.facts.protocol == "TLSv1.2" &&
         context.state<TlsClientContextState>()->min_version == TlsMinVersion::tls_1_2);
    if (!version_allowed) {
        fail(state, TlsFailure::failed,
             "the server agreed on " + handshake.facts.protocol +
                 ", older than the lowest version allowed");
        return handshake;
    }
    RemoteCertificate remote;
    if (::QueryContextAttributesW(&state.context, SECPKG_ATTR_REMOTE_CERT_CONTEXT,
                                  &remote.certificate) != SEC_E_OK ||
        remote.certificate == nullptr) {
        handshake.facts.verification = "no server certificate";
        fail(state, TlsFailure::not_trusted, "the server sent no certificate");
        return handshake;
    }
    windows::take_certificate_facts(remote.certificate, handshake.facts);
    const windows::CertificateVerdict verdict = windows::check_server_certificate(
        remote.certificate, context.state<TlsClientContextState>()->anchors.get(), peer);
    handshake.facts.verification = verdict.verification;
    if (verdict.failure != TlsFailure::none) {
        fail(state, verdict.failure, "certificate verify failed: " + verdict.verification);
        return handshake;
    }
    if (::QueryContextAttributesW(&state.context, SECPKG_ATTR_STREAM_SIZES, &state.sizes) !=
            SEC_E_OK ||
        state.sizes.cbMaximumMessage == 0) {
        fail(state, TlsFailure::failed, "the system gave no record sizes");
        return handshake;
    }
    state.outgoing.resize(RECORDS_PER_SEND * (state.sizes.cbHeader + state.sizes.cbMaximumMessage +
                                              state.sizes.cbTrailer));
    handshake.established = true;
    return handshake;
}

namespace {

enum class Decrypted { data, nothing, need_more, ended };

// After a step that gave no data: nothing, as long as it took some of the
// unread bytes; a provider that takes none would be asked for ever.
Decrypted made_progress(TlsClientSessionState& state, std::size_t unread_before) {
    if (state.incoming_end - state.incoming_begin < unread_before) {
        return Decrypted::nothing;
    }
    fail(state, TlsFailure::failed, "the system's TLS took none of the bytes");
    return Decrypted::ended;
}

// Decrypts the next whole record of what is unread. Data comes back in
// place, in data; a TLS 1.3 message after the handshake goes to the provider.
Decrypted decrypt_next(TlsClientSessionState& state, std::span<const std::uint8_t>& data) {
    if (state.incoming_begin == state.incoming_end) {
        return Decrypted::need_more;
    }
    if (state.post_handshake_pending) {
        const std::size_t unread = state.incoming_end - state.incoming_begin;
        const SECURITY_STATUS status = handshake_step(state);
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            return Decrypted::need_more;
        }
        if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) {
            if (state.end == End::open) {
                fail(state, TlsFailure::failed, status_text(status));
            }
            return Decrypted::ended;
        }
        state.post_handshake_pending = status == SEC_I_CONTINUE_NEEDED;
        return made_progress(state, unread);
    }
    SecBuffer buffers[4] = {};
    buffers[0].BufferType = SECBUFFER_DATA;
    buffers[0].pvBuffer = state.incoming.data() + state.incoming_begin;
    buffers[0].cbBuffer = static_cast<unsigned long>(state.incoming_end - state.incoming_begin);
    for (int index = 1; index < 4; ++index) {
        buffers[index].BufferType = SECBUFFER_EMPTY;
    }
    SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
    const unsigned char record_type = state.incoming[state.incoming_begin];
    const SECURITY_STATUS status = ::DecryptMessage(&state.context, &description, 0, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
        return Decrypted::need_more;
    }
    const SecBuffer* plain = nullptr;
    const SecBuffer* extra = nullptr;
    for (const SecBuffer& buffer : buffers) {
        if (buffer.BufferType == SECBUFFER_DATA && plain == nullptr) {
            plain = &buffer;
        } else if (buffer.BufferType == SECBUFFER_EXTRA && extra == nullptr) {
            extra = &buffer;
        }
    }
    const std::size_t unread = state.incoming_end - state.incoming_begin;
    const std::size_t left = extra == nullptr ? 0 : std::min<std::size_t>(extra->cbBuffer, unread);
    state.incoming_begin = state.incoming_end - left;
    if (status == SEC_E_OK) {
        if (plain != nullptr && plain->cbBuffer > 0) {
            data = {static_cast<const std::uint8_t*>(plain->pvBuffer), plain->cbBuffer};
            return Decrypted::data;
        }
        if (record_type == ALERT_RECORD) {
            state.end = End::closed;  // how some providers give the peer's close
            return Decrypted::ended;
        }
        return made_progress(state, unread);  // an empty record
    }
    if (status == SEC_I_CONTEXT_EXPIRED) {
        state.end = End::closed;
        return Decrypted::ended;
    }
    if (status == SEC_I_RENEGOTIATE && state.tls_1_3) {
        // Tickets and key updates: the provider takes them as a handshake step.
        state.post_handshake_pending = true;
        if (plain != nullptr && plain->cbBuffer > 0) {
            data = {static_cast<const std::uint8_t*>(plain->pvBuffer), plain->cbBuffer};
            return Decrypted::data;
        }
        return made_progress(state, unread);
    }
    fail(state, TlsFailure::failed,
         status == SEC_I_RENEGOTIATE ? "the server asked to renegotiate" : status_text(status));
    return Decrypted::ended;
}

// Keeps what the caller had no room for, to give first next time.
void keep_plain(TlsClientSessionState& state, std::span<const std::uint8_t> rest) {
    if (state.plain_begin == state.plain.size()) {
        state.plain.clear();
        state.plain_begin = 0;
    }
    state.plain.insert(state.plain.end(), rest.begin(), rest.end());
}

using detail::DrainEnd;

// Reads and drops what the peer sends until its close, the drain's limit, or
// limit_ms; without waiting, only what has come already. The socket is not
// read after limit_ms either way, so that a peer that never stops sending
// messages that carry no data holds the drain no longer.
DrainEnd drain_session(TlsClientSessionState& state, std::size_t& drained, int limit_ms,
                       bool wait) {
    const Deadline deadline = deadline_in(limit_ms);
    drained += state.plain.size() - state.plain_begin;
    state.plain.clear();
    state.plain_begin = 0;
    while (drained < CLOSE_DRAIN_LIMIT && state.end == End::open) {
        std::span<const std::uint8_t> data;
        const Decrypted decrypted = decrypt_next(state, data);
        if (decrypted == Decrypted::data) {
            drained += data.size();
            continue;
        }
        if (decrypted != Decrypted::need_more) {
            continue;
        }
        const ULONGLONG now = ::GetTickCount64();
        if (now >= deadline) {
            return DrainEnd::quiet;
        }
        const Received received = receive_more(state, wait ? deadline : now);
        if (received == Received::timed_out) {
            return DrainEnd::quiet;
        }
        if (received == Received::closed) {
            state.end = End::closed;  // a plain close ends the stream as close_notify does
        }
    }
    if (state.end == End::closed) {
        return DrainEnd::peer_closed;
    }
    return state.end == End::open ? DrainEnd::quiet : DrainEnd::failed;
}

// close_notify, where the provider can make one; a plain close otherwise.
void send_notify(TlsClientSessionState& state) {
    DWORD kind = SCHANNEL_SHUTDOWN;
    SecBuffer token{sizeof kind, SECBUFFER_TOKEN, &kind};
    SecBufferDesc description{SECBUFFER_VERSION, 1, &token};
    if (::ApplyControlToken(&state.context, &description) != SEC_E_OK) {
        return;
    }
    SecBuffer out[1] = {};
    out[0].BufferType = SECBUFFER_TOKEN;
    SecBufferDesc out_description{SECBUFFER_VERSION, 1, out};
    ULONG attributes = 0;
    wchar_t* target = state.target.empty() ? nullptr : state.target.data();
    const SECURITY_STATUS status = ::InitializeSecurityContextW(
        &state.credentials->handle, &state.context, target, CONTEXT_REQUEST, 0, 0, nullptr, 0,
        &state.context, &out_description, &attributes, nullptr);
    if (out[0].pvBuffer != nullptr) {
        if (status == SEC_E_OK && out[0].cbBuffer > 0 &&
            !send_whole(state.socket, static_cast<const std::uint8_t*>(out[0].pvBuffer),
                        out[0].cbBuffer)) {
            socket_failed(state, ::WSAGetLastError());
        }
        ::FreeContextBuffer(out[0].pvBuffer);
    }
}

}  // namespace

long tls_client_send(TlsClientSession& session, std::span<const std::uint8_t> bytes) {
    TlsClientSessionState* state = session.state<TlsClientSessionState>();
    if (state == nullptr || !state->has_context) {
        detail::note_result(0);
        return -1;
    }
    if (state->end != End::open) {
        return ended_result(*state);
    }
    detail::note_result(0);
    const SecPkgContext_StreamSizes& sizes = state->sizes;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // Several records at once, in one send.
        std::size_t filled = 0;
        std::size_t taken = 0;
        for (std::size_t record = 0; record < RECORDS_PER_SEND && sent + taken < bytes.size();
             ++record) {
            const std::size_t step =
                std::min<std::size_t>(bytes.size() - sent - taken, sizes.cbMaximumMessage);
            std::uint8_t* start = state->outgoing.data() + filled;
            std::memcpy(start + sizes.cbHeader, bytes.data() + sent + taken, step);
            SecBuffer buffers[4] = {};
            buffers[0] = {sizes.cbHeader, SECBUFFER_STREAM_HEADER, start};
            buffers[1] = {static_cast<unsigned long>(step), SECBUFFER_DATA, start + sizes.cbHeader};
            buffers[2] = {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, start + sizes.cbHeader + step};
            buffers[3].BufferType = SECBUFFER_EMPTY;
            SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
            const SECURITY_STATUS status = ::EncryptMessage(&state->context, 0, &description, 0);
            if (status != SEC_E_OK) {
                fail(*state, TlsFailure::failed, status_text(status));
                return sent > 0 ? static_cast<long>(sent) : ended_result(*state);
            }
            filled += buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
            taken += step;
        }
        if (!send_whole(state->socket, state->outgoing.data(), filled)) {
            socket_failed(*state, ::WSAGetLastError());
            return sent > 0 ? static_cast<long>(sent) : ended_result(*state);
        }
        sent += taken;
    }
    return static_cast<long>(sent);
}

long tls_client_receive(TlsClientSession& session, std::span<std::uint8_t> buffer) {
    TlsClientSessionState* state = session.state<TlsClientSessionState>();
    if (state == nullptr || !state->has_context) {
        detail::note_result(0);
        return -1;
    }
    if (buffer.empty()) {
        return 0;
    }
    std::size_t filled = 0;
    if (state->plain_begin < state->plain.size()) {
        filled = std::min(buffer.size(), state->plain.size() - state->plain_begin);
        std::memcpy(buffer.data(), state->plain.data() + state->plain_begin, filled);
        state->plain_begin += filled;
    }
    // Records that have come already are decrypted without waiting again;
    // the socket is read only while nothing has been given.
    while (filled < buffer.size() && state->end == End::open) {
        std::span<const std::uint8_t> data;
        const Decrypted decrypted = decrypt_next(*state, data);
        if (decrypted == Decrypted::data) {
            const std::size_t taken = std::min(data.size(), buffer.size() - filled);
            std::memcpy(buffer.data() + filled, data.data(), taken);
            filled += taken;
            keep_plain(*state, data.subspan(taken));
            continue;
        }
        if (decrypted != Decrypted::need_more) {
            continue;
        }
        if (filled > 0) {
            break;
        }
        const Received received = receive_more(*state, std::nullopt);
        if (received == Received::closed) {
            // A plain close ends the stream as close_notify does; a cut before
            // the announced size is the caller's to find.
            state->end = End::closed;
        }
    }
    if (filled > 0) {
        detail::note_result(0);
        return static_cast<long>(filled);
    }
    return ended_result(*state);
}

namespace {

// The session's parts of the orderly close.
struct CloseSteps : detail::SessionCloseSteps {
    TlsClientSessionState& state;
    DrainEnd drain(std::size_t& drained, int milliseconds, bool wait) {
        return drain_session(state, drained, milliseconds, wait);
    }
    void send_close_notify() { send_notify(state); }
};

}  // namespace

CloseResult close_tls_client(TlsClientSession& session, Socket& socket) {
    TlsClientSessionState* state = session.state<TlsClientSessionState>();
    if (state == nullptr || !state->has_context || !socket.valid()) {
        return close_orderly(socket);
    }
    CloseSteps steps{{*state}, *state};
    return detail::close_in_order(steps, socket);
}

}  // namespace platform
