// The checks of a server's certificate that the Windows TLS client makes
// itself, whatever the system's TLS provider checks or leaves out: the
// chain, what the strictest settings on the other systems refuse, the name
// or address, validity and the pins. Shared by the Windows TLS sources only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/tls_client.h"
#include "platform/windows/system.h"
// clang-format off
#include <wincrypt.h>
// clang-format on

namespace platform::windows {

// A certificate store that is closed exactly once.
class CertificateStore {
  public:
    CertificateStore() = default;
    explicit CertificateStore(HCERTSTORE store) : store_(store) {}
    ~CertificateStore();
    CertificateStore(CertificateStore&& other) noexcept : store_(other.store_) {
        other.store_ = nullptr;
    }
    CertificateStore& operator=(CertificateStore&& other) noexcept;
    CertificateStore(const CertificateStore&) = delete;
    CertificateStore& operator=(const CertificateStore&) = delete;
    HCERTSTORE get() const { return store_; }

  private:
    HCERTSTORE store_ = nullptr;
};

// Every certificate of a PEM text, in a store of its own; count says how
// many (0: none, and then no store).
CertificateStore read_pem_certificates(std::string_view pem, std::size_t& count);

// The server certificate's subject, issuer, validity and pin, for the trace.
void take_certificate_facts(PCCERT_CONTEXT certificate, TlsHandshakeFacts& facts);

struct CertificateVerdict {
    TlsFailure failure = TlsFailure::none;
    std::string verification;  // "ok", or what failed
};

// Checks the server's certificate, with the certificates it sent beside it
// in its store: a chain the system builds for server authentication, with
// no error the engine can set, that ends at one of anchors, byte for byte
// (none: at a root the system trusts); no RSA key under 2048 bits and no
// SHA-1 or MD5 signature in it; the name (its alternative names alone) or
// the address; the dates of every certificate of the chain; the pins; then
// a key usage, when the certificate has one, that allows signatures.
// Nothing is fetched from the network to complete a chain, and revocation
// is not asked.
CertificateVerdict check_server_certificate(PCCERT_CONTEXT certificate, HCERTSTORE anchors,
                                            const TlsPeer& peer);

}  // namespace platform::windows
