/*
 * Makes X.509 certificates and keys with OpenSSL for TLS tests, sound ones beside ones with a
 * single oddity, and computes the public-key pin of a certificate file. make_test_certificates
 * creates the directory and calls make_all, which builds each identity in memory from a Request,
 * signs it and writes it as PEM. An issuer must exist before what it signs, because its name, key
 * identifier and key go into the new certificate. A library failure is thrown up to
 * make_test_certificates, which records a test failure and returns nothing. pin_of works apart
 * from this and reports trouble in its returned text.
 */
#include "tests/support/posix/test_certificates.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace testing_support {
namespace {

// Makes an OpenSSL free function into a deleter type without state, so the owning pointers below
// need no deleter argument when constructed.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* pointer) const {
        Free(pointer);
    }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using File = std::unique_ptr<BIO, Deleter<BIO_free_all>>;

// In seconds, the unit X509_gmtime_adj takes.
constexpr long DAY = 24L * 60 * 60;

// The library failed: the step and its reason. Thrown only inside this
// file, and caught where the certificates are made.
[[noreturn]] void library_failure(const std::string& step) {
    // Takes the oldest queued error and drops the rest, so that a later failure does not report a
    // stale reason. Code 0 means the queue was empty.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    const char* reason = code == 0 ? nullptr : ERR_reason_error_string(code);
    throw std::runtime_error(step + ": " + (reason != nullptr ? reason : "no reason given"));
}

// Hands the pointer back unchanged, with its ownership: a raw result must still be wrapped by the
// caller.
template <typename Pointer>
Pointer checked(Pointer pointer, const std::string& step) {
    if (!pointer) {
        library_failure(step);
    }
    return pointer;
}

// The key is kept with the certificate because an issuer's key signs later identities. Chains
// refer to identities by plain pointer, so an issuer must outlive the calls that use it.
struct Identity {
    Key key;
    Certificate certificate;
};

// Filled with designated initializers, which C++20 requires in declaration order, so moving a
// field breaks the callers. The defaults give a P-256 leaf valid from yesterday for 30 days ahead.
struct Request {
    std::string common_name{};
    long valid_from = -DAY;  // seconds from now
    long valid_until = 30 * DAY;
    bool ca = false;
    std::string alt_names{};  // subjectAltName's value, e.g. "IP:127.1.2.3,DNS:a.invalid"
    std::string purpose{};    // extendedKeyUsage's value, e.g. "serverAuth"
    bool weak_rsa = false;    // a 1024-bit RSA key in place of P-256
    // keyUsage's value; none: a CA's or a server's usual one, empty: no such extension.
    std::optional<std::string> key_usage{};
    std::string name_constraints{};  // nameConstraints' value, e.g. "permitted;DNS:a.invalid"
    // Borrowed: the caller keeps its own reference and must hold it until the identity is made.
    EVP_PKEY* shared_key = nullptr;  // this key (another reference to it) in place of a new one
};

// The value is OpenSSL's configuration text, with "critical," in front where wanted, and also
// names the step in an error. No configuration is passed, so a value cannot refer to a section of
// one.
void add_extension(X509* certificate, X509V3_CTX& context, int nid, const std::string& value) {
    const Extension extension(
        checked(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()), value));
    if (X509_add_ext(certificate, extension.get(), -1) != 1) {
        library_failure(value);
    }
}

// Whether an ECDSA signature's r and s take the whole 32 bytes of P-256.
// Wine's certificate check drops the leading zeros of a shorter one and
// fails the signature, which would fail about one certificate in 128 there.
bool full_width_signature(const X509* certificate) {
    // Points into the certificate and must not be freed.
    const ASN1_BIT_STRING* signature = nullptr;
    X509_get0_signature(&signature, nullptr, certificate);
    // The decoder advances the pointer it is given, so it gets a copy and the certificate's own
    // stays put.
    const unsigned char* der = signature->data;
    const std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>> decoded(
        d2i_ECDSA_SIG(nullptr, &der, signature->length));
    // BN_num_bytes does not count leading zero bytes: an r whose top byte is 0 takes 31 bytes and
    // fails the test, as does a signature that cannot be decoded.
    return decoded && BN_num_bytes(ECDSA_SIG_get0_r(decoded.get())) == 32 &&
           BN_num_bytes(ECDSA_SIG_get0_s(decoded.get())) == 32;
}

// A certificate for request, signed by issuer, or by its own key when
// issuer is null.
Identity make_identity(const Request& request, const Identity* issuer, long serial) {
    Identity made;
    // The extra reference lets this identity free its key without taking it from the caller.
    if (request.shared_key != nullptr && EVP_PKEY_up_ref(request.shared_key) == 1) {
        made.key = Key(request.shared_key);
    } else {
        made.key = Key(checked(request.weak_rsa ? EVP_RSA_gen(1024) : EVP_EC_gen("P-256"), "key"));
    }
    made.certificate = Certificate(checked(X509_new(), "certificate"));
    X509* certificate = made.certificate.get();
    X509_set_version(certificate, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    // Both offsets count from now: -30 * DAY and -DAY give a certificate that ran out yesterday.
    X509_gmtime_adj(X509_getm_notBefore(certificate), request.valid_from);
    X509_gmtime_adj(X509_getm_notAfter(certificate), request.valid_until);
    X509_NAME* subject = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("vxt tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(request.common_name.c_str()),
                               -1, -1, 0);
    // A self-signed certificate is its own signer, so its subject must be complete before the
    // issuer name is copied from it.
    X509* signer = issuer != nullptr ? issuer->certificate.get() : certificate;
    X509_set_issuer_name(certificate, X509_get_subject_name(signer));
    // Must come before the extensions, since the subject key identifier is a hash of this public
    // key.
    X509_set_pubkey(certificate, made.key.get());

    X509V3_CTX context;
    X509V3_set_ctx(&context, signer, certificate, nullptr, nullptr, 0);
    add_extension(certificate, context, NID_basic_constraints,
                  request.ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
    // An unset optional takes the default, while an empty string stays empty and leaves the
    // extension out below.
    const std::string key_usage = request.key_usage.value_or(
        request.ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature,keyEncipherment");
    if (!key_usage.empty()) {
        add_extension(certificate, context, NID_key_usage, key_usage);
    }
    add_extension(certificate, context, NID_subject_key_identifier, "hash");
    // Copies the signer's subject key identifier. In a self-signed certificate that is the one
    // added just above, so the order of these two matters.
    add_extension(certificate, context, NID_authority_key_identifier, "keyid:always");
    if (!request.alt_names.empty()) {
        add_extension(certificate, context, NID_subject_alt_name, request.alt_names);
    }
    if (!request.purpose.empty()) {
        add_extension(certificate, context, NID_ext_key_usage, request.purpose);
    }
    if (!request.name_constraints.empty()) {
        add_extension(certificate, context, NID_name_constraints, request.name_constraints);
    }
    // The signature covers everything set so far, so nothing may be changed in the certificate
    // after the loop.
    EVP_PKEY* signing_key = issuer != nullptr ? issuer->key.get() : made.key.get();
    // Each signature is new (ECDSA draws its nonce): signed again until it
    // is one every system reads.
    do {
        // The width check goes by the signing key, not the certificate's own: an RSA certificate
        // under a P-256 CA is still checked, and an RSA signature would be taken at once.
        if (X509_sign(certificate, signing_key, EVP_sha256()) == 0) {
            library_failure("signing " + request.common_name);
        }
    } while (EVP_PKEY_get_id(signing_key) == EVP_PKEY_EC && !full_width_signature(certificate));
    return made;
}

// Writes identity's certificate to path, then those of the chain after it,
// as a server sends them.
void write_certificate(const Identity& identity, const std::filesystem::path& path,
                       const std::vector<const Identity*>& chain = {}) {
    const File file(checked(BIO_new_file(path.c_str(), "w"), path.string()));
    if (PEM_write_bio_X509(file.get(), identity.certificate.get()) != 1) {
        library_failure(path.string());
    }
    // The order given is the order written: the leaf is first, so each certificate should be
    // followed by its issuer.
    for (const Identity* issuer : chain) {
        if (PEM_write_bio_X509(file.get(), issuer->certificate.get()) != 1) {
            library_failure(path.string());
        }
    }
}

CertificateFiles write_files(const Identity& identity, const std::filesystem::path& directory,
                             const std::string& stem,
                             const std::vector<const Identity*>& chain = {}) {
    // The stem "name" gives name.pem and name.key in the directory.
    CertificateFiles files{(directory / (stem + ".pem")).string(),
                           (directory / (stem + ".key")).string()};
    write_certificate(identity, files.certificate, chain);
    {
        // No cipher or passphrase is given, so the key is written unencrypted and a server can
        // load it unattended. The block closes the file before its permissions are set.
        const File file(checked(BIO_new_file(files.key.c_str(), "w"), files.key));
        if (PEM_write_bio_PrivateKey(file.get(), identity.key.get(), nullptr, nullptr, 0, nullptr,
                                     nullptr) != 1) {
            library_failure(files.key);
        }
    }
    std::filesystem::permissions(
        files.key, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return files;
}

// Server certificates hang from one CA and the usual client certificate from another, so that
// trust in either can be tested alone.
TestCertificates make_all(const std::filesystem::path& directory, const std::string& address,
                          const std::string& server_name) {
    // The first CA must take serial 1, because the forged CA further down is given the literal 1
    // to match it.
    long serial = 1;
    const Identity ca =
        make_identity({.common_name = "vxt test CA", .ca = true}, nullptr, serial++);
    const Identity client_ca =
        make_identity({.common_name = "vxt test client CA", .ca = true}, nullptr, serial++);
    const std::string both = "IP:" + address + ",DNS:" + server_name;
    // Takes the request by copy and overwrites its purpose, so a purpose set by a caller is lost.
    // The chain is what the server sends after its own certificate.
    const auto server = [&](const std::string& stem, Request request, const Identity* issuer,
                            const std::vector<const Identity*>& chain = {}) {
        request.purpose = "serverAuth";
        return write_files(make_identity(request, issuer, serial++), directory, stem, chain);
    };
    // Sets the name and CA flag only; a purpose or name constraints in the request are kept.
    const auto intermediate = [&](const std::string& common_name, Request request,
                                  const Identity* issuer) {
        request.common_name = common_name;
        request.ca = true;
        return make_identity(request, issuer, serial++);
    };

    TestCertificates made;
    write_certificate(ca, directory / "ca.pem");
    made.ca = (directory / "ca.pem").string();
    write_certificate(client_ca, directory / "client-ca.pem");
    made.client_ca = (directory / "client-ca.pem").string();
    // This one carries only the address and the next only the DNS name, so each matches one way of
    // naming the server.
    made.address = server("address", {.common_name = address, .alt_names = "IP:" + address}, &ca);
    made.name =
        server("name", {.common_name = server_name, .alt_names = "DNS:" + server_name}, &ca);
    made.expired = server("expired",
                          {.common_name = server_name,
                           .valid_from = -30 * DAY,
                           .valid_until = -DAY,
                           .alt_names = both},
                          &ca);
    // Valid from tomorrow, the counterpart of the expired one; its names and issuer are good, so
    // the dates alone are at fault.
    made.not_yet_valid = server(
        "not-yet-valid",
        {.common_name = server_name, .valid_from = DAY, .valid_until = 30 * DAY, .alt_names = both},
        &ca);
    made.other_name = server(
        "other-name",
        {.common_name = OTHER_SERVER_NAME, .alt_names = std::string("DNS:") + OTHER_SERVER_NAME},
        &ca);
    // Signed by its own key and not marked as a CA, so no chain leads from it to either CA.
    made.self_signed =
        server("self-signed", {.common_name = server_name, .alt_names = both}, nullptr);
    made.weak_key =
        server("weak-key", {.common_name = server_name, .alt_names = both, .weak_rsa = true}, &ca);
    // Still carries both usual names, so the odd name and the IPv6 address come on top of a
    // certificate that matches.
    made.odd_subject =
        server("odd-subject",
               {.common_name = ODD_COMMON_NAME,
                .alt_names = both + ",DNS:" + ODD_COMMON_NAME + ",IP:" + ODD_IPV6_ADDRESS},
               &ca);
    // The address stands in the common name only, and the empty alt_names leaves the extension
    // out: a client that ignores the subject finds no name.
    made.no_alt_names = server("no-alt-names", {.common_name = address}, &ca);

    const Identity within = intermediate(
        "vxt test intermediate",
        {.name_constraints =
             "critical,permitted;DNS:vxt.invalid,permitted;IP:" + address + "/255.255.255.255"},
        &ca);
    made.through_intermediate =
        server("through-intermediate", {.common_name = server_name, .alt_names = both}, &within,
               {&within});
    const Identity elsewhere =
        intermediate("vxt test intermediate elsewhere",
                     {.name_constraints = std::string("critical,permitted;DNS:") +
                                          OTHER_SERVER_NAME + ",permitted;IP:10.0.0.0/255.0.0.0"},
                     &ca);
    made.outside_name_constraints =
        server("outside-name-constraints", {.common_name = server_name, .alt_names = both},
               &elsewhere, {&elsewhere});
    // The name within, the address outside.
    const Identity partly = intermediate(
        "vxt test intermediate partly",
        {.name_constraints = "critical,permitted;DNS:vxt.invalid,permitted;IP:10.0.0.0/255.0.0.0"},
        &ca);
    made.partly_outside_name_constraints =
        server("partly-outside-name-constraints", {.common_name = server_name, .alt_names = both},
               &partly, {&partly});
    // The leaf below says serverAuth but its issuer allows clientAuth only, so the conflict shows
    // only to a check that looks at purposes along the whole chain.
    const Identity for_clients =
        intermediate("vxt test client intermediate", {.purpose = "clientAuth"}, &ca);
    made.client_auth_intermediate =
        server("client-auth-intermediate", {.common_name = server_name, .alt_names = both},
               &for_clients, {&for_clients});
    // The CA's name and serial number, another key.
    const Identity forged_ca =
        make_identity({.common_name = "vxt test CA", .ca = true}, nullptr, 1);
    // Bears the same common name as the first intermediate, but its key and issuer differ.
    const Identity under_forged = intermediate("vxt test intermediate", {}, &forged_ca);
    // The chain includes the forged root, so its signatures agree among themselves; only comparing
    // the root's key with the real CA's tells them apart.
    made.forged_root_on_top =
        server("forged-root-on-top", {.common_name = server_name, .alt_names = both}, &under_forged,
               {&under_forged, &forged_ca});
    made.forged_root_signs =
        server("forged-root-signs", {.common_name = server_name, .alt_names = both}, &forged_ca,
               {&forged_ca});
    made.no_key_usage = server(
        "no-key-usage", {.common_name = server_name, .alt_names = both, .key_usage = ""}, &ca);
    // An RSA key, which a server signs with in TLS 1.2 whatever the key
    // usage says (with a P-256 key that allows no signature, it has no
    // suite to offer there, and never shows the certificate).
    const Key rsa(checked(EVP_RSA_gen(2048), "key"));
    // Both certificates share one RSA key and differ in key usage, so pin_of gives the same pin
    // for both.
    const auto with_rsa_key = [&](const std::string& stem, const std::string& key_usage) {
        return server(stem,
                      {.common_name = server_name,
                       .alt_names = both,
                       .key_usage = key_usage,
                       .shared_key = rsa.get()},
                      &ca);
    };
    made.encipherment_only = with_rsa_key("encipherment-only", "critical,keyEncipherment");
    made.agreement_only = with_rsa_key("agreement-only", "critical,keyAgreement");
    made.client =
        write_files(make_identity({.common_name = "vxt test client", .purpose = "clientAuth"},
                                  &client_ca, serial++),
                    directory, "client");
    // Like the client certificate in purpose, but issued by the server CA, so a server that trusts
    // only the client CA has no path to it.
    made.foreign_client =
        write_files(make_identity({.common_name = "vxt foreign client", .purpose = "clientAuth"},
                                  &ca, serial++),
                    directory, "foreign-client");
    return made;
}

}  // namespace

std::optional<TestCertificates> make_test_certificates(const std::filesystem::path& directory,
                                                       const std::string& address,
                                                       const std::string& server_name) {
    // Directory errors are caught here too, as they derive from std::exception. The recorded
    // failure does not stop the test, so the caller must check for an empty result.
    try {
        std::filesystem::create_directories(directory);
        return make_all(directory, address, server_name);
    } catch (const std::exception& error) {
        ADD_FAILURE() << "cannot make the test certificates: " << error.what();
        return std::nullopt;
    }
}

// The pin is the base64 SHA-256 of the DER public key structure, algorithm included, behind
// "sha256//". It depends on the key alone: a new certificate for the same key keeps its pin.
std::string pin_of(const std::string& certificate_path) {
    std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(certificate_path.c_str(), "r"),
                                                   BIO_free);
    // Reads the first certificate in the file, which is the leaf when a chain follows. A file that
    // cannot be opened leaves this null as well.
    std::unique_ptr<X509, decltype(&X509_free)> certificate(
        file ? PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr) : nullptr, X509_free);
    if (!certificate) {
        return "(no certificate in " + certificate_path + ")";
    }
    // Null asks the encoder to allocate the buffer, which is then ours to free.
    unsigned char* der = nullptr;
    const int size = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate.get()), &der);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    const bool digested = size > 0 && EVP_Digest(der, static_cast<std::size_t>(size), digest,
                                                 &digest_size, EVP_sha256(), nullptr) == 1;
    // Freed before the result is checked, so both ways out release it; null is accepted.
    OPENSSL_free(der);
    if (!digested) {
        return "(no digest)";
    }
    // Base64 takes 4 characters for every 3 bytes and EVP_EncodeBlock adds a NUL: 32 digest bytes
    // need 44 + 1. The returned length leaves the NUL out.
    unsigned char base64[2 * EVP_MAX_MD_SIZE];
    const int length = EVP_EncodeBlock(base64, digest, static_cast<int>(digest_size));
    return "sha256//" +
           std::string(reinterpret_cast<const char*>(base64), static_cast<std::size_t>(length));
}

}  // namespace testing_support
