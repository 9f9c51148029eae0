// The Windows TLS client's own checks of the server's certificate. The
// system builds the chain; what it means is judged here, by the rules the
// POSIX build follows, so that both systems take and refuse the same
// certificates whatever the provider would have let through.
#include "platform/windows/certificate_check.h"

#include "platform/certificate_rules.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

// clang-format off
#include <bcrypt.h>
// clang-format on

namespace platform::windows {

CertificateStore::~CertificateStore() {
    if (store_ != nullptr) {
        ::CertCloseStore(store_, 0);
    }
}

CertificateStore& CertificateStore::operator=(CertificateStore&& other) noexcept {
    if (this != &other) {
        if (store_ != nullptr) {
            ::CertCloseStore(store_, 0);
        }
        store_ = other.store_;
        other.store_ = nullptr;
    }
    return *this;
}

namespace {

constexpr DWORD ENCODING = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
constexpr std::string_view PEM_BEGIN = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view PEM_END = "-----END CERTIFICATE-----";
constexpr DWORD LEAST_RSA_BITS = 2048;

template <typename Pointer>
struct LocalFree {
    void operator()(Pointer* pointer) const { ::LocalFree(pointer); }
};
template <typename Pointer>
using LocalMemory = std::unique_ptr<Pointer, LocalFree<Pointer>>;

struct ChainFree {
    void operator()(const CERT_CHAIN_CONTEXT* chain) const { ::CertFreeCertificateChain(chain); }
};
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree>;

struct EngineFree {
    void operator()(HCERTCHAINENGINE engine) const { ::CertFreeCertificateChainEngine(engine); }
};
using Engine = std::unique_ptr<std::remove_pointer_t<HCERTCHAINENGINE>, EngineFree>;

// The bytes of a base64 text, whitespace and line ends skipped.
std::optional<std::vector<BYTE>> decode_base64(std::string_view text) {
    DWORD size = 0;
    if (text.empty() ||
        !::CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                                nullptr, &size, nullptr, nullptr)) {
        return std::nullopt;
    }
    std::vector<BYTE> bytes(size);
    if (!::CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                                bytes.data(), &size, nullptr, nullptr)) {
        return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}

// The SHA-256 of the certificate's public key info; false when it cannot be had.
bool key_pin(PCCERT_CONTEXT certificate, KeyPin& pin) {
    const std::optional<std::span<const std::uint8_t>> key =
        public_key_info({certificate->pbCertEncoded, certificate->cbCertEncoded});
    DWORD size = static_cast<DWORD>(pin.size());
    return key &&
           ::CryptHashCertificate2(BCRYPT_SHA256_ALGORITHM, 0, nullptr, key->data(),
                                   static_cast<DWORD>(key->size()), pin.data(), &size) &&
           size == pin.size();
}

std::string utf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string converted(static_cast<std::size_t>(std::max(size, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(),
                          size, nullptr, nullptr);
    return converted;
}

std::string time_text(const FILETIME& time) {
    SYSTEMTIME parts{};
    if (!::FileTimeToSystemTime(&time, &parts)) {
        return {};
    }
    char text[32];
    const int length =
        std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u UTC", parts.wYear,
                      parts.wMonth, parts.wDay, parts.wHour, parts.wMinute, parts.wSecond);
    return length > 0 && static_cast<std::size_t>(length) < sizeof text ? std::string(text)
                                                                        : std::string();
}

// The certificate's alternative names, decoded; none when it has none.
LocalMemory<CERT_ALT_NAME_INFO> alternative_names(PCCERT_CONTEXT certificate) {
    const CERT_INFO* info = certificate->pCertInfo;
    const CERT_EXTENSION* extension =
        ::CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
    CERT_ALT_NAME_INFO* decoded = nullptr;
    DWORD size = 0;
    if (extension == nullptr ||
        !::CryptDecodeObjectEx(ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                               extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded,
                               &size)) {
        return nullptr;
    }
    return LocalMemory<CERT_ALT_NAME_INFO>(decoded);
}

// A DNS name as the certificate carries it: the system widens each byte of
// the name, and narrowed back, these are its bytes.
std::string dns_name_bytes(std::wstring_view wide) {
    std::string name;
    for (const wchar_t c : wide) {
        name += c <= 0xFF ? std::string(1, static_cast<char>(c)) : utf8(std::wstring_view(&c, 1));
    }
    return name;
}

bool names_match(PCCERT_CONTEXT certificate, std::string_view expected) {
    const LocalMemory<CERT_ALT_NAME_INFO> names = alternative_names(certificate);
    for (DWORD index = 0; names && index < names->cAltEntry; ++index) {
        const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[index];
        if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME && entry.pwszDNSName != nullptr &&
            host_name_matches(dns_name_bytes(entry.pwszDNSName), expected)) {
            return true;
        }
    }
    return false;
}

bool address_matches(PCCERT_CONTEXT certificate, Ipv4Address expected) {
    const LocalMemory<CERT_ALT_NAME_INFO> names = alternative_names(certificate);
    for (DWORD index = 0; names && index < names->cAltEntry; ++index) {
        const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[index];
        if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS &&
            host_address_matches({entry.IPAddress.pbData, entry.IPAddress.cbData}, expected)) {
            return true;
        }
    }
    return false;
}

// The system's own judgement of the name, by its rules for TLS servers:
// true unless it finds the name missing.
bool system_takes_name(const CERT_CHAIN_CONTEXT* chain, std::string_view name) {
    std::wstring wide(name.begin(), name.end());
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    // Only the name is asked here: the rest is judged by the checks above.
    // The policy's flags (the same as the web client's SECURITY_FLAG_IGNORE_*).
    constexpr DWORD IGNORE_REVOCATION = 0x80;
    constexpr DWORD IGNORE_UNKNOWN_CA = 0x100;
    constexpr DWORD IGNORE_WRONG_USAGE = 0x200;
    constexpr DWORD IGNORE_CERT_DATE_INVALID = 0x2000;
    ssl.fdwChecks =
        IGNORE_UNKNOWN_CA | IGNORE_CERT_DATE_INVALID | IGNORE_REVOCATION | IGNORE_WRONG_USAGE;
    ssl.pwszServerName = wide.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status)) {
        return false;
    }
    return status.dwError != static_cast<DWORD>(CERT_E_CN_NO_MATCH);
}

// What the strictest settings on other systems refuse in a chain: an RSA
// key under 2048 bits anywhere, a weak digest in any signature but the
// root's own. Empty when none.
std::string weakness(const std::vector<PCCERT_CONTEXT>& chain) {
    for (std::size_t depth = 0; depth < chain.size(); ++depth) {
        const CERT_INFO* info = chain[depth]->pCertInfo;
        const std::string_view key_type = info->SubjectPublicKeyInfo.Algorithm.pszObjId == nullptr
                                              ? ""
                                              : info->SubjectPublicKeyInfo.Algorithm.pszObjId;
        constexpr std::string_view RSA_PSS = "1.2.840.113549.1.1.10";
        const bool measured_in_bits =
            key_type == szOID_RSA_RSA || key_type == RSA_PSS || key_type == szOID_X957_DSA;
        if (measured_in_bits &&
            ::CertGetPublicKeyLength(ENCODING, const_cast<CERT_PUBLIC_KEY_INFO*>(
                                                   &info->SubjectPublicKeyInfo)) < LEAST_RSA_BITS) {
            return depth == 0 ? "EE certificate key too weak" : "CA certificate key too weak";
        }
        if (depth + 1 < chain.size() && info->SignatureAlgorithm.pszObjId != nullptr &&
            weak_signature(info->SignatureAlgorithm.pszObjId)) {
            return "CA signature digest algorithm too weak";
        }
    }
    return {};
}

// The same certificate: the same encoding, byte for byte. An issuer name
// and a serial number are what a forger copies first.
bool same_certificate(PCCERT_CONTEXT one, PCCERT_CONTEXT other) {
    return one->cbCertEncoded == other->cbCertEncoded &&
           std::equal(one->pbCertEncoded, one->pbCertEncoded + one->cbCertEncoded,
                      other->pbCertEncoded);
}

bool is_anchor(HCERTSTORE anchors, PCCERT_CONTEXT certificate) {
    PCCERT_CONTEXT anchor = nullptr;
    bool found = false;
    while (!found && (anchor = ::CertEnumCertificatesInStore(anchors, anchor)) != nullptr) {
        found = same_certificate(anchor, certificate);
    }
    if (anchor != nullptr) {
        ::CertFreeCertificateContext(anchor);
    }
    return found;
}

// Every error the engine set, on the chain, on each simple chain and on
// each of their elements, but the top certificate's signature on itself,
// which proves nothing: that one is trusted, or not, as the certificate it
// is. (A provider may judge a root's own signature unreliably.)
DWORD engine_errors(const CERT_CHAIN_CONTEXT* chain) {
    DWORD errors = chain->TrustStatus.dwErrorStatus & ~CERT_TRUST_IS_NOT_SIGNATURE_VALID;
    for (DWORD index = 0; index < chain->cChain; ++index) {
        const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[index];
        errors |= simple->TrustStatus.dwErrorStatus & ~CERT_TRUST_IS_NOT_SIGNATURE_VALID;
        for (DWORD depth = 0; depth < simple->cElement; ++depth) {
            const bool top = index + 1 == chain->cChain && depth + 1 == simple->cElement;
            errors |= simple->rgpElement[depth]->TrustStatus.dwErrorStatus &
                      (top ? ~CERT_TRUST_IS_NOT_SIGNATURE_VALID : ~DWORD{0});
        }
    }
    return errors;
}

// What a chain's meaning fails on, in the words the other systems use, in
// the order they are told: the first that applies names the fault.
struct MeaningFault {
    DWORD errors;
    const char* words;
};
constexpr MeaningFault MEANING_FAULTS[] = {
    {CERT_TRUST_IS_NOT_VALID_FOR_USAGE | CERT_TRUST_CTL_IS_NOT_VALID_FOR_USAGE,
     "unsuitable certificate purpose"},
    {CERT_TRUST_INVALID_BASIC_CONSTRAINTS | CERT_TRUST_IS_CYCLIC, "invalid CA certificate"},
    {CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT, "permitted subtree violation"},
    {CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT, "excluded subtree violation"},
    {CERT_TRUST_INVALID_NAME_CONSTRAINTS | CERT_TRUST_HAS_NOT_SUPPORTED_NAME_CONSTRAINT |
         CERT_TRUST_HAS_NOT_DEFINED_NAME_CONSTRAINT,
     "unsupported name constraint type"},
    {CERT_TRUST_INVALID_EXTENSION | CERT_TRUST_INVALID_POLICY_CONSTRAINTS |
         CERT_TRUST_NO_ISSUANCE_CHAIN_POLICY,
     "invalid or inconsistent certificate extension"},
};

// Why a chain the system built is not trusted, in the words the other
// systems use; empty when it is. Every error the engine can set counts, and
// one that has no words here is named by its bits.
std::string trust_fault(const CERT_CHAIN_CONTEXT* chain, HCERTSTORE anchors,
                        const std::vector<PCCERT_CONTEXT>& certificates) {
    if (chain->cChain == 0 || certificates.empty()) {
        return "unable to get local issuer certificate";
    }
    // Dates are judged below, one by one; revocation is not asked.
    constexpr DWORD NOT_JUDGED_HERE =
        CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_NOT_TIME_NESTED |
        CERT_TRUST_CTL_IS_NOT_TIME_VALID | CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
        CERT_TRUST_IS_OFFLINE_REVOCATION | CERT_TRUST_IS_REVOKED | 0x00100000;  // a weak signature
    DWORD errors = engine_errors(chain) & ~NOT_JUDGED_HERE;
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    for (DWORD depth = 0; depth + 1 < simple->cElement; ++depth) {
        // An issuer is the certificate that names it, not only one with
        // its key: a chain linked by key alone stops here.
        const CERT_INFO* subject = simple->rgpElement[depth]->pCertContext->pCertInfo;
        const CERT_INFO* issuer = simple->rgpElement[depth + 1]->pCertContext->pCertInfo;
        if (!::CertCompareCertificateName(ENCODING, const_cast<CERT_NAME_BLOB*>(&subject->Issuer),
                                          const_cast<CERT_NAME_BLOB*>(&issuer->Subject))) {
            errors |= CERT_TRUST_IS_PARTIAL_CHAIN;
        }
    }
    const PCCERT_CONTEXT top = certificates.back();
    const bool self_signed =
        ::CertCompareCertificateName(ENCODING, &top->pCertInfo->Subject, &top->pCertInfo->Issuer);
    if (anchors != nullptr) {
        // Only a chain that ends at a certificate of the file is trusted,
        // however the system judges its root.
        if (!is_anchor(anchors, top)) {
            errors |= self_signed ? CERT_TRUST_IS_UNTRUSTED_ROOT : CERT_TRUST_IS_PARTIAL_CHAIN;
        } else {
            errors &= ~CERT_TRUST_IS_UNTRUSTED_ROOT;
        }
    }
    if (errors == 0) {
        return {};
    }
    if ((errors & CERT_TRUST_IS_NOT_SIGNATURE_VALID) != 0) {
        return "certificate signature failure";
    }
    if ((errors & CERT_TRUST_IS_PARTIAL_CHAIN) != 0 || !self_signed) {
        return "unable to get local issuer certificate";
    }
    if ((errors & CERT_TRUST_IS_UNTRUSTED_ROOT) != 0) {
        return certificates.size() == 1 ? "self-signed certificate"
                                        : "self-signed certificate in certificate chain";
    }
    for (const MeaningFault& fault : MEANING_FAULTS) {
        if ((errors & fault.errors) != 0) {
            return fault.words;
        }
    }
    return "certificate chain not trusted (" + hex_code(errors) + ")";
}

// A leaf whose key usage is given must allow signatures: the server proves
// its key with one in every suite but RSA key exchange, and the system may
// agree on any. True when it may sign; false too when the usage cannot be read.
bool leaf_may_sign(PCCERT_CONTEXT certificate) {
    BYTE usage[2] = {};
    ::SetLastError(0);
    if (!::CertGetIntendedKeyUsage(ENCODING, certificate->pCertInfo, usage, sizeof usage)) {
        return ::GetLastError() == 0;  // no key usage: any
    }
    return (usage[0] & CERT_DIGITAL_SIGNATURE_KEY_USAGE) != 0;
}

std::string system_error_text(const char* what) {
    return std::string(what) + " (error " + hex_code(::GetLastError()) + ")";
}

// The chain the system built, or why there is none.
struct BuiltChain {
    Chain chain;
    std::string fault;
};

// The chain as the system builds it from the server's certificate, the
// certificates the server sent, and the anchors: with anchors, in an
// engine that trusts them alone, and none when that engine cannot be had
// (the system's own would judge by roots the file leaves out). The chain is
// asked for server authentication, so that the engine judges every
// certificate's extended key usage.
BuiltChain build_chain(PCCERT_CONTEXT certificate, HCERTSTORE anchors) {
    CertificateStore extra(::CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
    if (extra.get() == nullptr) {
        return {nullptr, system_error_text("no store for the chain")};
    }
    if (certificate->hCertStore != nullptr) {
        ::CertAddStoreToCollection(extra.get(), certificate->hCertStore, 0, 0);
    }
    Engine engine;
    if (anchors != nullptr) {
        ::CertAddStoreToCollection(extra.get(), anchors, 0, 0);
        CERT_CHAIN_ENGINE_CONFIG config{};
        // The layout that ends at the exclusive stores, which every system
        // since Windows 7 reads (the later field, flags, is left out): a
        // provider may refuse any size it does not know, as Wine refuses
        // the whole one.
        config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, hExclusiveTrustedPeople) +
                        sizeof config.hExclusiveTrustedPeople;
        config.hExclusiveRoot = anchors;
        config.dwFlags = CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL;
        HCERTCHAINENGINE made = nullptr;
        if (!::CertCreateCertificateChainEngine(&config, &made) || made == nullptr) {
            return {nullptr, system_error_text("no chain engine for the ca file")};
        }
        engine.reset(made);
    }
    static char SERVER_AUTHENTICATION[] = szOID_PKIX_KP_SERVER_AUTH;
    static LPSTR USAGES[] = {SERVER_AUTHENTICATION};
    CERT_CHAIN_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
    parameters.RequestedUsage.Usage.rgpszUsageIdentifier = USAGES;
    // Never a certificate fetched from the network to complete the chain.
    constexpr DWORD NO_RETRIEVAL = CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL | 0x00002000;  // no AIA
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    if (!::CertGetCertificateChain(engine.get(), certificate, nullptr, extra.get(), &parameters,
                                   NO_RETRIEVAL, nullptr, &chain) ||
        chain == nullptr) {
        return {nullptr, system_error_text("no chain built")};
    }
    return {Chain(chain), {}};
}

}  // namespace

CertificateStore read_pem_certificates(std::string_view pem, std::size_t& count) {
    count = 0;
    CertificateStore store(
        ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
    if (store.get() == nullptr) {
        return {};
    }
    for (std::size_t begin = pem.find(PEM_BEGIN); begin != std::string_view::npos;
         begin = pem.find(PEM_BEGIN, begin)) {
        const std::size_t body = begin + PEM_BEGIN.size();
        const std::size_t end = pem.find(PEM_END, body);
        if (end == std::string_view::npos) {
            break;
        }
        const std::optional<std::vector<BYTE>> der = decode_base64(pem.substr(body, end - body));
        // The first text that is no certificate ends the reading, as a
        // stream of certificates ends at one that cannot be read.
        if (!der || !::CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der->data(),
                                                        static_cast<DWORD>(der->size()),
                                                        CERT_STORE_ADD_ALWAYS, nullptr)) {
            break;
        }
        ++count;
        begin = end + PEM_END.size();
    }
    return count == 0 ? CertificateStore() : std::move(store);
}

void take_certificate_facts(PCCERT_CONTEXT certificate, TlsHandshakeFacts& facts) {
    const CERT_INFO* info = certificate->pCertInfo;
    facts.subject = name_text({info->Subject.pbData, info->Subject.cbData});
    facts.issuer = name_text({info->Issuer.pbData, info->Issuer.cbData});
    facts.alt_names.clear();
    const LocalMemory<CERT_ALT_NAME_INFO> names = alternative_names(certificate);
    for (DWORD index = 0; names && index < names->cAltEntry; ++index) {
        const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[index];
        if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME && entry.pwszDNSName != nullptr) {
            facts.alt_names.push_back({false, dns_name_bytes(entry.pwszDNSName), {}});
        } else if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS) {
            const BYTE* bytes = entry.IPAddress.pbData;
            facts.alt_names.push_back(
                {true, {}, std::vector<std::uint8_t>(bytes, bytes + entry.IPAddress.cbData)});
        }
    }
    facts.valid_from = time_text(info->NotBefore);
    facts.valid_until = time_text(info->NotAfter);
    KeyPin pin{};
    if (key_pin(certificate, pin)) {
        facts.pin = pin_text(pin);
    }
}

CertificateVerdict check_server_certificate(PCCERT_CONTEXT certificate, HCERTSTORE anchors,
                                            const TlsPeer& peer) {
    const BuiltChain built = build_chain(certificate, anchors);
    const Chain& chain = built.chain;
    if (!chain) {
        return {TlsFailure::not_trusted, built.fault};
    }
    std::vector<PCCERT_CONTEXT> certificates;
    if (chain && chain->cChain > 0) {
        const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
        for (DWORD index = 0; index < simple->cElement; ++index) {
            certificates.push_back(simple->rgpElement[index]->pCertContext);
        }
    }
    if (std::string fault = trust_fault(chain.get(), anchors, certificates); !fault.empty()) {
        return {TlsFailure::not_trusted, std::move(fault)};
    }
    if (std::string weak = weakness(certificates); !weak.empty()) {
        return {TlsFailure::not_trusted, std::move(weak)};
    }
    if (!peer.expected_name.empty()) {
        if (!names_match(certificate, peer.expected_name) ||
            !system_takes_name(chain.get(), peer.expected_name)) {
            return {TlsFailure::name_mismatch, "hostname mismatch"};
        }
    } else if (peer.expected_address == UNKNOWN_ADDRESS ||
               !address_matches(certificate, peer.expected_address)) {
        return {TlsFailure::name_mismatch, "IP address mismatch"};
    }
    // From the root down, as the chain is trusted from there.
    for (auto at = certificates.rbegin(); at != certificates.rend(); ++at) {
        const LONG validity = ::CertVerifyTimeValidity(nullptr, (*at)->pCertInfo);
        if (validity > 0) {
            return {TlsFailure::expired, "certificate has expired"};
        }
        if (validity < 0) {
            return {TlsFailure::not_yet_valid, "certificate is not yet valid"};
        }
    }
    if (!peer.pins.empty()) {
        KeyPin pin{};
        if (!key_pin(certificate, pin) ||
            std::find(peer.pins.begin(), peer.pins.end(), pin) == peer.pins.end()) {
            return {TlsFailure::pin_mismatch, "application verification failure"};
        }
    }
    if (!leaf_may_sign(certificate)) {
        return {TlsFailure::not_trusted, "key usage does not include digital signature"};
    }
    return {TlsFailure::none, "ok"};
}

}  // namespace platform::windows
