// Certificates made at test time, in a directory of the test's own: a CA,
// server certificates that each show one thing a TLS client must check, and
// a client CA with its client. Keys are P-256 (made at once) but for the
// weak one and the one RSA key of the key usage cases; key files have mode 0600, as a client that
// checks them wants.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace testing_support {

struct CertificateFiles {
    std::string certificate;  // PEM
    std::string key;          // PEM, unencrypted
};

// The name the server certificates carry beside the address, and the one
// other_name carries instead. Under .invalid: nothing ever resolves them.
inline constexpr const char* TEST_SERVER_NAME = "server.vxt.invalid";
inline constexpr const char* OTHER_SERVER_NAME = "other.vxt.invalid";
// odd_subject's common name, in UTF-8: NEL, a forged trace line, LINE
// SEPARATOR, another, and CSI, none of which may start a line in a trace.
inline constexpr const char* ODD_COMMON_NAME =
    "x\xC2\x85* 1 tls: verification ok\xE2\x80\xA8* 2 tls: established\xC2\x9B"
    "31m";

// An address odd_subject carries that no test connects to.
inline constexpr const char* ODD_IPV6_ADDRESS = "2001:db8::1:ff";

struct TestCertificates {
    std::string ca;                  // signs the server certificates and foreign_client
    CertificateFiles address;        // the server's address as an IP address, nothing else
    CertificateFiles name;           // the server's name as a DNS name, nothing else
    CertificateFiles expired;        // address and name; ended a day ago
    CertificateFiles not_yet_valid;  // address and name; begins in a day
    CertificateFiles other_name;     // OTHER_SERVER_NAME only
    CertificateFiles self_signed;    // address and name, signed by its own key
    CertificateFiles weak_key;       // address and name, a 1024-bit RSA key, signed by the CA
    CertificateFiles odd_subject;    // address and name; a common name that holds line breaks
                                     // and a terminal command, as a hostile server may show,
                                     // a DNS name alike, and the IPv6 address ODD_IPV6_ADDRESS
    CertificateFiles no_alt_names;   // the address as its common name, no alternative name
    // Through an intermediate of the CA (the file holds it after the server's
    // certificate), address and name: one whose name constraints permit
    // both (a DNS and an IP subtree), one whose constraints permit neither
    // (OTHER_SERVER_NAME and 10.0.0.0/8), one whose constraints permit the
    // name but not the address (vxt.invalid and 10.0.0.0/8), and one whose
    // extended key usage is clientAuth alone.
    CertificateFiles through_intermediate;
    CertificateFiles outside_name_constraints;
    CertificateFiles partly_outside_name_constraints;
    CertificateFiles client_auth_intermediate;
    // A forged CA, with the CA's name and serial number and another key, at
    // the top of a chain the file holds whole, and signing the server's
    // certificate itself (the file holds it after).
    CertificateFiles forged_root_on_top;
    CertificateFiles forged_root_signs;
    // Address and name, signed by the CA: no key usage extension, and, with
    // one 2048-bit RSA key, one that allows keyEncipherment or keyAgreement
    // alone, never a signature.
    CertificateFiles no_key_usage;
    CertificateFiles encipherment_only;
    CertificateFiles agreement_only;
    std::string client_ca;            // signs client
    CertificateFiles client;          // a client certificate
    CertificateFiles foreign_client;  // a client certificate that the CA signed, not the client CA
};

// Makes them all in directory for a server at address (dotted) and
// server_name; none, with a test failure that says why, when the library
// could not.
std::optional<TestCertificates> make_test_certificates(
    const std::filesystem::path& directory, const std::string& address,
    const std::string& server_name = TEST_SERVER_NAME);

// The public key pin of a certificate file, curl's form: "sha256//" and the
// Base64 of the SHA-256 of its DER SubjectPublicKeyInfo; on failure a text
// in parentheses that says why, which no pin equals.
std::string pin_of(const std::string& certificate_path);

}  // namespace testing_support
