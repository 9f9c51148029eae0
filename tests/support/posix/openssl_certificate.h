// Certificates built in memory with OpenSSL, for holding the portable
// certificate rules to OpenSSL's own verdicts: alternative names of any
// bytes, and a subject of any attributes.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace testing_support {

using X509Pointer = std::unique_ptr<X509, decltype(&X509_free)>;

// A certificate with one alternative name of type (GEN_DNS, GEN_IPADD) and
// exactly these bytes; unsigned, which the name checks do not look at.
inline X509Pointer certificate_with_alt_name(int type, std::span<const std::uint8_t> bytes) {
    X509Pointer certificate(X509_new(), X509_free);
    GENERAL_NAMES* names = GENERAL_NAMES_new();
    GENERAL_NAME* name = GENERAL_NAME_new();
    ASN1_OCTET_STRING* value = type == GEN_IPADD ? ASN1_OCTET_STRING_new() : ASN1_IA5STRING_new();
    ASN1_STRING_set(value, bytes.data(), static_cast<int>(bytes.size()));
    GENERAL_NAME_set0_value(name, type, value);
    sk_GENERAL_NAME_push(names, name);
    X509_add1_ext_i2d(certificate.get(), NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT);
    GENERAL_NAMES_free(names);
    return certificate;
}

// The flags the POSIX client checks a name with.
inline constexpr unsigned int CLIENT_HOST_FLAGS =
    X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT;

inline bool openssl_host_matches(std::string_view pattern, std::string_view name) {
    const X509Pointer certificate = certificate_with_alt_name(
        GEN_DNS, {reinterpret_cast<const std::uint8_t*>(pattern.data()), pattern.size()});
    return X509_check_host(certificate.get(), name.data(), name.size(), CLIENT_HOST_FLAGS,
                           nullptr) == 1;
}

}  // namespace testing_support
