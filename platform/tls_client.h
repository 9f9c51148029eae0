// The clients' side of TLS over a connected socket: the handshake within a
// time limit, the checks of the server's certificate, and the encrypted
// sends and receives. OpenSSL 3 on POSIX; the system's own (Schannel) on
// Windows, where the checks of the server are made here all the same.
//
// Error convention: a call that fails on the socket itself records it for
// sock_errno() and leaves tls_failure() at none; a call that fails on TLS's
// own account leaves sock_errno() at 0 and says which failure in
// tls_failure(), with the library's words in tls_library_reason().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/full_io.h"
#include "platform/socket.h"
#include "platform/stream.h"

namespace platform {

inline constexpr bool TLS_CLIENT_AVAILABLE = true;
// The Windows build offers no client certificate.
#if defined(_WIN32)
inline constexpr bool TLS_CLIENT_CERTIFICATES_AVAILABLE = false;
#else
inline constexpr bool TLS_CLIENT_CERTIFICATES_AVAILABLE = true;
#endif

// The SHA-256 of a certificate's public key info.
using KeyPin = std::array<std::uint8_t, 32>;

enum class TlsMinVersion { tls_1_2, tls_1_3 };

// What every connection of a run is checked against and shows: PEM texts.
// A text that is given must hold what it is for: an empty trust file never
// means the system's store.
struct TlsClientFiles {
    std::optional<std::string_view> trust_pem;        // the trust anchors; none: the system's store
    std::optional<std::string_view> certificate_pem;  // the client certificate, then intermediates
    std::string_view key_pem;                         // its private key, with the certificate
    TlsMinVersion min_version = TlsMinVersion::tls_1_2;
};

enum class TlsFileProblem { none, trust, certificate, key, library };

// What a system's TLS client source keeps for a context or a session,
// behind the owners below: only that source knows the whole of it.
struct TlsState {
    TlsState() = default;
    virtual ~TlsState() = default;
    TlsState(const TlsState&) = delete;
    TlsState& operator=(const TlsState&) = delete;
};

// The one owner of a state; empty when none could be made. Moving it keeps
// the state whole.
class TlsStateOwner {
  public:
    TlsStateOwner() = default;
    explicit TlsStateOwner(std::unique_ptr<TlsState> state) : state_(std::move(state)) {}
    bool valid() const { return state_ != nullptr; }
    // The state, as the kind the system's source made it.
    template <typename State>
    State* state() const {
        return static_cast<State*>(state_.get());
    }

  private:
    std::unique_ptr<TlsState> state_;
};

// The settings and credentials loaded once: TLS 1.2 at least (or 1.3),
// security level 2, no renegotiation, no compression.
class TlsClientContext : public TlsStateOwner {
  public:
    using TlsStateOwner::TlsStateOwner;
};

struct TlsClientSetup {
    TlsClientContext context;  // not valid() on failure
    TlsFileProblem problem = TlsFileProblem::none;
    std::string reason;         // why, in a few fixed words ("holds no certificate")
    std::string library_words;  // what the library's loader said, for the trace; empty: nothing
};
TlsClientSetup load_tls_client(const TlsClientFiles& files);

// Whom the server must prove to be.
struct TlsPeer {
    std::string sni_name;       // sent in the handshake; empty: none (an address)
    std::string expected_name;  // the certificate must carry it; empty: expected_address
    Ipv4Address expected_address = UNKNOWN_ADDRESS;
    std::span<const KeyPin> pins;  // empty: the chain check alone
    int limit_ms = 30000;          // for the whole handshake
};

// Why TLS failed, in the classes the programs report.
enum class TlsFailure {
    none,
    expired,
    not_yet_valid,
    not_trusted,
    name_mismatch,
    pin_mismatch,
    not_tls,                     // the server answered with something else, or closed
    client_certificate_asked,    // and there was none to give
    client_certificate_refused,  // the one given was refused
    timed_out,                   // the handshake did not end within its limit
    failed,                      // any other failure of the handshake or a record
};

// One of a certificate's subject alternative names of the kinds a server
// is checked against.
struct TlsAltName {
    bool is_address = false;
    std::string name;                   // a DNS name's bytes, as the certificate carries them
    std::vector<std::uint8_t> address;  // an IP address's bytes: 4, or 16 for IPv6
};

// What the handshake showed, for the trace. Empty where it did not get that far.
struct TlsHandshakeFacts {
    std::string protocol;    // "TLSv1.3"
    std::string cipher;      // the suite's standard name
    std::string subject;     // the server certificate's, RFC 4514
    std::string issuer;      // RFC 4514
    std::string valid_from;  // "YYYY-MM-DD HH:MM:SS UTC"
    std::string valid_until;
    std::string pin;           // "sha256//BASE64" of its public key info
    std::string verification;  // the checks' words, "ok" or the reason; empty: none was made
    // The server certificate's DNS and IP alternative names, in its order.
    std::vector<TlsAltName> alt_names;
};

// One connection's session. It uses the socket's descriptor but does not own
// it: the socket must outlive the session. Moving it keeps it whole.
class TlsClientSession : public TlsStateOwner {
  public:
    using TlsStateOwner::TlsStateOwner;
};

struct TlsHandshake {
    TlsClientSession session;  // valid() also after a failure, for tls_failure()
    bool established = false;
    TlsHandshakeFacts facts;
};

// Makes the socket non-blocking (every call below waits by itself) and runs
// the handshake with every check of the server, within peer.limit_ms. Nothing
// of the caller's goes out before it is established.
TlsHandshake start_tls_client(const TlsClientContext& context, const Socket& socket,
                              const TlsPeer& peer);

// One send: the count sent (all of bytes unless it failed part way), 0 when
// the peer has closed, -1 on failure.
[[nodiscard]] long tls_client_send(TlsClientSession& session, std::span<const std::uint8_t> bytes);

// One receive: what has arrived (at least one byte, as much as has been
// decrypted without waiting again), 0 when the peer has closed (with
// close_notify or without), -1 on failure.
[[nodiscard]] long tls_client_receive(TlsClientSession& session, std::span<std::uint8_t> buffer);

// The orderly close under TLS: close_notify (unless the peer's close has
// come already, or the session failed), the half-close, and a drain through
// the session until the peer's close, as close_orderly() drains. A reset
// after the peer's own close counts as clean. Closes the socket.
CloseResult close_tls_client(TlsClientSession& session, Socket& socket);

// The failure that ended the last call, and the library's own words for it.
TlsFailure tls_failure(const TlsClientSession& session);
std::string tls_library_reason(const TlsClientSession& session);

// The session, once established, as the layer of its socket's stream. Its
// receive fills the buffer unless the stream ends first.
std::unique_ptr<StreamLayer> tls_client_layer(TlsClientSession session);
// The same for a stream: none and empty for a stream in the clear.
TlsFailure tls_failure(const Stream& stream);
std::string tls_library_reason(const Stream& stream);

}  // namespace platform
