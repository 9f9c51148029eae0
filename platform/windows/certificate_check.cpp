// The Windows TLS client's own checks of the server's certificate. The
// system builds the chain; what it means is judged here, by the rules the
// POSIX build follows, so that both systems take and refuse the same
// certificates whatever the provider would have let through.
#include "platform/windows/certificate_check.h"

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

std::string base64(std::span<const std::uint8_t> bytes) {
    static constexpr char DIGITS[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t left = std::min<std::size_t>(3, bytes.size() - at);
        std::uint32_t group = static_cast<std::uint32_t>(bytes[at]) << 16;
        if (left > 1) {
            group |= static_cast<std::uint32_t>(bytes[at + 1]) << 8;
        }
        if (left > 2) {
            group |= bytes[at + 2];
        }
        text += DIGITS[(group >> 18) & 63];
        text += DIGITS[(group >> 12) & 63];
        text += left > 1 ? DIGITS[(group >> 6) & 63] : '=';
        text += left > 2 ? DIGITS[group & 63] : '=';
    }
    return text;
}

// One DER element: where its content starts and how long it is.
struct DerElement {
    std::uint8_t tag = 0;
    std::size_t header = 0;
    std::size_t length = 0;
    std::size_t size() const { return header + length; }
};

std::optional<DerElement> read_der(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2) {
        return std::nullopt;
    }
    DerElement element{bytes[0], 2, bytes[1]};
    if ((bytes[1] & 0x80) != 0) {
        const std::size_t count = bytes[1] & 0x7f;
        if (count == 0 || count > 4 || bytes.size() < 2 + count) {
            return std::nullopt;
        }
        element.length = 0;
        for (std::size_t index = 0; index < count; ++index) {
            element.length = element.length << 8 | bytes[2 + index];
        }
        element.header += count;
    }
    if (element.length > bytes.size() - element.header) {
        return std::nullopt;
    }
    return element;
}

// The encoded public key info of a certificate, exactly as it was signed:
// the seventh field of its to-be-signed part, or the sixth when the version
// is left out.
std::optional<std::span<const std::uint8_t>> public_key_info(PCCERT_CONTEXT certificate) {
    std::span<const std::uint8_t> bytes(certificate->pbCertEncoded, certificate->cbCertEncoded);
    const std::optional<DerElement> whole = read_der(bytes);
    if (!whole || whole->tag != 0x30) {
        return std::nullopt;
    }
    bytes = bytes.subspan(whole->header, whole->length);
    const std::optional<DerElement> signed_part = read_der(bytes);
    if (!signed_part || signed_part->tag != 0x30) {
        return std::nullopt;
    }
    bytes = bytes.subspan(signed_part->header, signed_part->length);
    constexpr std::uint8_t VERSION_TAG = 0xa0;
    // serial number, signature algorithm, issuer, validity, subject
    int before_key = 5;
    while (!bytes.empty()) {
        const std::optional<DerElement> field = read_der(bytes);
        if (!field) {
            return std::nullopt;
        }
        if (field->tag == VERSION_TAG) {
            bytes = bytes.subspan(field->size());
            continue;
        }
        if (before_key == 0) {
            return field->tag == 0x30 ? std::optional(bytes.first(field->size())) : std::nullopt;
        }
        --before_key;
        bytes = bytes.subspan(field->size());
    }
    return std::nullopt;
}

// The SHA-256 of the certificate's public key info; false when it cannot be had.
bool key_pin(PCCERT_CONTEXT certificate, KeyPin& pin) {
    const std::optional<std::span<const std::uint8_t>> key = public_key_info(certificate);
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

// The short names an attribute type is written with in RFC 4514 text.
std::string attribute_name(const char* object_id) {
    struct Known {
        std::string_view object_id;
        std::string_view name;
    };
    static constexpr Known KNOWN[] = {
        {"2.5.4.3", "CN"},
        {"2.5.4.4", "SN"},
        {"2.5.4.5", "serialNumber"},
        {"2.5.4.6", "C"},
        {"2.5.4.7", "L"},
        {"2.5.4.8", "ST"},
        {"2.5.4.9", "street"},
        {"2.5.4.10", "O"},
        {"2.5.4.11", "OU"},
        {"2.5.4.12", "title"},
        {"2.5.4.17", "postalCode"},
        {"2.5.4.42", "GN"},
        {"2.5.4.43", "initials"},
        {"2.5.4.46", "dnQualifier"},
        {"2.5.4.65", "pseudonym"},
        {"2.5.4.97", "organizationIdentifier"},
        {"0.9.2342.19200300.100.1.1", "UID"},
        {"0.9.2342.19200300.100.1.25", "DC"},
        {"1.2.840.113549.1.9.1", "emailAddress"},
    };
    const std::string_view wanted = object_id == nullptr ? "" : object_id;
    for (const Known& known : KNOWN) {
        if (known.object_id == wanted) {
            return std::string(known.name);
        }
    }
    return std::string(wanted);
}

// A value escaped as RFC 4514 asks: the special characters, a leading '#'
// or space, a trailing space, and control characters in hex.
std::string escaped_value(std::string_view value) {
    std::string text;
    for (std::size_t at = 0; at < value.size(); ++at) {
        const auto c = static_cast<unsigned char>(value[at]);
        const bool special =
            std::string_view(",+\"\\<>;").find(static_cast<char>(c)) != std::string_view::npos;
        const bool at_edge =
            (at == 0 && (c == '#' || c == ' ')) || (at + 1 == value.size() && c == ' ');
        if (c < 0x20 || c == 0x7f) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "\\%02X", c);
            text += hex;
            continue;
        }
        if (special || at_edge) {
            text += '\\';
        }
        text += static_cast<char>(c);
    }
    return text;
}

// A dotted object identifier from its DER content; empty when malformed.
std::string object_id_text(std::span<const std::uint8_t> content) {
    std::string text;
    std::uint64_t value = 0;
    bool first = true;
    for (std::size_t at = 0; at < content.size(); ++at) {
        if (value > (UINT64_MAX >> 7)) {
            return {};
        }
        value = value << 7 | (content[at] & 0x7f);
        if ((content[at] & 0x80) != 0) {
            continue;
        }
        char number[48];
        if (first) {
            const std::uint64_t head = value < 80 ? value / 40 : 2;
            std::snprintf(number, sizeof number, "%llu.%llu", static_cast<unsigned long long>(head),
                          static_cast<unsigned long long>(value - head * 40));
            first = false;
        } else {
            std::snprintf(number, sizeof number, ".%llu", static_cast<unsigned long long>(value));
        }
        text.append(number);
        value = 0;
    }
    return (content.empty() || (content.back() & 0x80) != 0) ? std::string() : text;
}

void append_utf8(std::string& text, std::uint32_t code) {
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xc0 | code >> 6);
        text += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xe0 | code >> 12);
        text += static_cast<char>(0x80 | (code >> 6 & 0x3f));
        text += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        text += static_cast<char>(0xf0 | (code >> 18 & 0x07));
        text += static_cast<char>(0x80 | (code >> 12 & 0x3f));
        text += static_cast<char>(0x80 | (code >> 6 & 0x3f));
        text += static_cast<char>(0x80 | (code & 0x3f));
    }
}

std::string hex_dump(std::span<const std::uint8_t> bytes) {
    std::string text = "#";
    char hex[3];
    for (const std::uint8_t byte : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", byte);
        text += hex;
    }
    return text;
}

// A value as text: a character string in UTF-8, escaped; anything else, or
// any value of a type without a name, as '#' and its encoding in hex.
std::string attribute_value(std::span<const std::uint8_t> encoded, const DerElement& value,
                            bool named) {
    const std::span<const std::uint8_t> content = encoded.subspan(value.header, value.length);
    std::string text;
    constexpr std::uint8_t UTF8_STRING = 0x0c, NUMERIC_STRING = 0x12, PRINTABLE_STRING = 0x13,
                           TELETEX_STRING = 0x14, IA5_STRING = 0x16, VISIBLE_STRING = 0x1a,
                           UNIVERSAL_STRING = 0x1c, BMP_STRING = 0x1e;
    switch (named ? value.tag : 0) {
        case UTF8_STRING:
            text.assign(content.begin(), content.end());
            break;
        case NUMERIC_STRING:
        case PRINTABLE_STRING:
        case TELETEX_STRING:
        case IA5_STRING:
        case VISIBLE_STRING:
            // One byte a character, read as Latin-1.
            for (const std::uint8_t byte : content) {
                append_utf8(text, byte);
            }
            break;
        case BMP_STRING:
            for (std::size_t at = 0; at + 1 < content.size(); at += 2) {
                append_utf8(text, static_cast<std::uint32_t>(content[at] << 8 | content[at + 1]));
            }
            break;
        case UNIVERSAL_STRING:
            for (std::size_t at = 0; at + 3 < content.size(); at += 4) {
                append_utf8(text, static_cast<std::uint32_t>(content[at]) << 24 |
                                      static_cast<std::uint32_t>(content[at + 1]) << 16 |
                                      static_cast<std::uint32_t>(content[at + 2]) << 8 |
                                      content[at + 3]);
            }
            break;
        default:
            return hex_dump(encoded.first(value.size()));
    }
    return escaped_value(text);
}

// A distinguished name in RFC 4514 form, read from its encoding: every
// attribute from the last to the first, ',' between RDNs, '+' inside one.
std::string name_text(const CERT_NAME_BLOB& name) {
    struct Attribute {
        std::size_t rdn;
        std::string text;
    };
    std::vector<Attribute> attributes;
    std::span<const std::uint8_t> bytes(name.pbData, name.cbData);
    const std::optional<DerElement> whole = read_der(bytes);
    if (!whole || whole->tag != 0x30) {
        return {};
    }
    std::span<const std::uint8_t> rdns = bytes.subspan(whole->header, whole->length);
    for (std::size_t rdn = 0; !rdns.empty(); ++rdn) {
        const std::optional<DerElement> set = read_der(rdns);
        if (!set || set->tag != 0x31) {
            return {};
        }
        std::span<const std::uint8_t> members = rdns.subspan(set->header, set->length);
        rdns = rdns.subspan(set->size());
        while (!members.empty()) {
            const std::optional<DerElement> pair = read_der(members);
            if (!pair || pair->tag != 0x30) {
                return {};
            }
            std::span<const std::uint8_t> inside = members.subspan(pair->header, pair->length);
            members = members.subspan(pair->size());
            const std::optional<DerElement> type = read_der(inside);
            if (!type || type->tag != 0x06) {
                return {};
            }
            const std::string object_id =
                object_id_text(inside.subspan(type->header, type->length));
            inside = inside.subspan(type->size());
            const std::optional<DerElement> value = read_der(inside);
            if (object_id.empty() || !value) {
                return {};
            }
            const std::string type_name = attribute_name(object_id.c_str());
            attributes.push_back(
                {rdn, type_name + "=" + attribute_value(inside, *value, type_name != object_id)});
        }
    }
    std::string text;
    for (auto at = attributes.rbegin(); at != attributes.rend(); ++at) {
        if (at != attributes.rbegin()) {
            text += (at - 1)->rdn == at->rdn ? '+' : ',';
        }
        text += at->text;
    }
    return text;
}

std::string time_text(const FILETIME& time) {
    SYSTEMTIME parts{};
    if (!::FileTimeToSystemTime(&time, &parts)) {
        return {};
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u UTC", parts.wYear, parts.wMonth,
                  parts.wDay, parts.wHour, parts.wMinute, parts.wSecond);
    return text;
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

bool same_text_ignoring_case(std::string_view left, std::string_view right) {
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(a) == lower(b);
           });
}

bool host_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Whether a name of the certificate is a wildcard that may stand for one
// whole first label: "*." then at least two labels of letters, digits and
// inner hyphens.
bool valid_wildcard(std::string_view pattern) {
    if (!pattern.starts_with("*.")) {
        return false;
    }
    std::size_t labels = 0;
    std::string_view rest = pattern.substr(2);
    while (true) {
        const std::size_t dot = rest.find('.');
        const std::string_view label = rest.substr(0, dot);
        if (label.empty() || label.front() == '-' || label.back() == '-' ||
            !std::all_of(label.begin(), label.end(), host_character)) {
            return false;
        }
        ++labels;
        if (dot == std::string_view::npos) {
            break;
        }
        rest = rest.substr(dot + 1);
    }
    return labels >= 2;
}

// A name of the certificate against the one expected: the same name, or a
// valid wildcard whose first label stands for one label of letters, digits
// and hyphens (or a literal '*').
bool name_matches(std::string_view pattern, std::string_view name) {
    if (!valid_wildcard(pattern)) {
        return same_text_ignoring_case(pattern, name);
    }
    const std::string_view parent = pattern.substr(1);  // from the dot
    if (name.size() <= parent.size() ||
        !same_text_ignoring_case(name.substr(name.size() - parent.size()), parent)) {
        return false;
    }
    const std::string_view label = name.substr(0, name.size() - parent.size());
    return label == "*" || std::all_of(label.begin(), label.end(), host_character);
}

bool names_match(PCCERT_CONTEXT certificate, std::string_view expected) {
    const LocalMemory<CERT_ALT_NAME_INFO> names = alternative_names(certificate);
    for (DWORD index = 0; names && index < names->cAltEntry; ++index) {
        const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[index];
        if (entry.dwAltNameChoice != CERT_ALT_NAME_DNS_NAME || entry.pwszDNSName == nullptr) {
            continue;
        }
        const std::wstring_view wide(entry.pwszDNSName);
        if (std::any_of(wide.begin(), wide.end(), [](wchar_t c) { return c > 0x7e || c < 0x21; })) {
            continue;  // never a name this check can compare
        }
        if (name_matches(utf8(wide), expected)) {
            return true;
        }
    }
    return false;
}

bool address_matches(PCCERT_CONTEXT certificate, Ipv4Address expected) {
    const std::array<BYTE, 4> wanted = {
        static_cast<BYTE>(expected >> 24), static_cast<BYTE>(expected >> 16),
        static_cast<BYTE>(expected >> 8), static_cast<BYTE>(expected)};
    const LocalMemory<CERT_ALT_NAME_INFO> names = alternative_names(certificate);
    for (DWORD index = 0; names && index < names->cAltEntry; ++index) {
        const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[index];
        if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS &&
            entry.IPAddress.cbData == wanted.size() &&
            std::equal(wanted.begin(), wanted.end(), entry.IPAddress.pbData)) {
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

// Signature algorithms whose digest is too weak to trust a certificate by.
bool weak_signature(const char* object_id) {
    static constexpr std::string_view WEAK[] = {
        szOID_RSA_MD2RSA,   szOID_RSA_MD4RSA,         szOID_RSA_MD5RSA,
        szOID_RSA_SHA1RSA,  szOID_OIWSEC_sha1RSASign, szOID_OIWSEC_md5RSA,
        szOID_X957_SHA1DSA, szOID_OIWSEC_dsaSHA1,     szOID_ECDSA_SHA1};
    const std::string_view algorithm = object_id == nullptr ? "" : object_id;
    return std::find(std::begin(WEAK), std::end(WEAK), algorithm) != std::end(WEAK);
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
        if (depth + 1 < chain.size() && weak_signature(info->SignatureAlgorithm.pszObjId)) {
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
    char text[64];
    std::snprintf(text, sizeof text, "certificate chain not trusted (0x%08lx)",
                  static_cast<unsigned long>(errors));
    return text;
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
    char text[96];
    std::snprintf(text, sizeof text, "%s (error 0x%08lx)", what,
                  static_cast<unsigned long>(::GetLastError()));
    return text;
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
    facts.subject = name_text(info->Subject);
    facts.issuer = name_text(info->Issuer);
    facts.alt_names.clear();
    const LocalMemory<CERT_ALT_NAME_INFO> names = alternative_names(certificate);
    for (DWORD index = 0; names && index < names->cAltEntry; ++index) {
        const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[index];
        if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME && entry.pwszDNSName != nullptr) {
            // The system widens each byte of the name: narrowed back, the
            // trace shows the bytes the certificate carries.
            std::string name;
            for (const wchar_t c : std::wstring_view(entry.pwszDNSName)) {
                name += c <= 0xFF ? std::string(1, static_cast<char>(c))
                                  : utf8(std::wstring_view(&c, 1));
            }
            facts.alt_names.push_back({false, std::move(name), {}});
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
        facts.pin = "sha256//" + base64(pin);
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
