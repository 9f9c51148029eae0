// The portable certificate rules against OpenSSL's, case by case: the rules
// the Windows client judges by must take and refuse what the POSIX client,
// through OpenSSL, takes and refuses.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/certificate_rules.h"
#include "tests/support/certificate_name_cases.h"
#include "tests/support/posix/openssl_certificate.h"

namespace {

using testing_support::certificate_with_alt_name;
using testing_support::X509Pointer;

// Both implementations are held to the answer in the table. A failure of the first check means the
// table disagrees with OpenSSL, a failure of the second that the portable rule does.
TEST(CertificateRulesAgainstOpenSsl, HostNames) {
    for (const testing_support::HostNameCase& c : testing_support::HOST_NAME_CASES) {
        EXPECT_EQ(testing_support::openssl_host_matches(c.pattern, c.name), c.matches)
            << '"' << c.pattern << "\" for " << c.name;
        EXPECT_EQ(platform::host_name_matches(c.pattern, c.name), c.matches)
            << '"' << c.pattern << "\" for " << c.name;
    }
}

TEST(CertificateRulesAgainstOpenSsl, HostAddresses) {
    for (const testing_support::HostAddressCase& c : testing_support::HOST_ADDRESS_CASES) {
        const X509Pointer certificate = certificate_with_alt_name(GEN_IPADD, c.address);
        // X509_check_ip wants the address as bytes in network order, so the number is split from
        // its highest byte down: 0x7F000001 becomes 7F 00 00 01. The portable rule takes the
        // number itself.
        const unsigned char wanted[] = {static_cast<unsigned char>(c.expected >> 24),
                                        static_cast<unsigned char>(c.expected >> 16),
                                        static_cast<unsigned char>(c.expected >> 8),
                                        static_cast<unsigned char>(c.expected)};
        // The call returns 1 for a match, 0 for none and a negative value for an error; comparing
        // with 1 counts an error as no match.
        EXPECT_EQ(X509_check_ip(certificate.get(), wanted, sizeof wanted, 0) == 1, c.matches)
            << c.address.size() << " bytes";
        EXPECT_EQ(platform::host_address_matches(c.address, c.expected), c.matches)
            << c.address.size() << " bytes";
    }
}

// The pointer from BIO_get_mem_data refers to memory the BIO owns. The returned string copies it
// before the BIO is freed at the end of the function.
std::string openssl_name_text(const X509_NAME* name) {
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    // The RFC 2253 form prints the last RDN first, so C, O, CN comes out as CN, O, C. Clearing
    // ASN1_STRFLGS_ESC_MSB leaves bytes above 0x7F as UTF-8 instead of escaping each as a
    // backslash and two hex digits.
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return {data, static_cast<std::size_t>(size)};
}

// The get0 call lends a pointer into the name, so the bytes are copied to outlive it.
std::vector<std::uint8_t> name_der(const X509_NAME* name) {
    const unsigned char* der = nullptr;
    std::size_t size = 0;
    X509_NAME_get0_der(const_cast<X509_NAME*>(name), &der, &size);
    return {der, der + size};
}

// The subject as the POSIX trace shows it, and as the Windows one does.
TEST(CertificateRulesAgainstOpenSsl, NameText) {
    struct Entry {
        const char* field;
        int type;
        std::string value;
        int set;  // 0: a new RDN; -1: with the one before
    };
    // The cases cover what a printer of names can get wrong: characters that need escaping, a
    // leading # and outer blanks, control characters, several values in one RDN, a type known only
    // by its number, and two-byte text. The BMP value begins with a zero byte, so its length of 4
    // is given explicitly.
    const std::vector<std::vector<Entry>> names = {
        {{"C", MBSTRING_ASC, "DE", 0},
         {"O", MBSTRING_ASC, "Files Ltd", 0},
         {"CN", MBSTRING_ASC, "files.example.com", 0}},
        {{"CN", MBSTRING_ASC, "a,b+c\"d\\e<f>g;h", 0}},
        {{"CN", MBSTRING_ASC, "#lead", 0}, {"OU", MBSTRING_ASC, " both ", 0}},
        {{"CN", MBSTRING_UTF8, "caf\xc3\xa9 \xe2\x82\xac", 0}},
        {{"CN", MBSTRING_UTF8, "line\nend\x7f", 0}},
        {{"CN", MBSTRING_UTF8, "x\xC2\x85* 1 tls: ok\xE2\x80\xA8", 0}},
        {{"DC", MBSTRING_ASC, "com", 0},
         {"DC", MBSTRING_ASC, "example", 0},
         {"UID", MBSTRING_ASC, "files", 0}},
        {{"emailAddress", MBSTRING_ASC, "root@example.com", 0},
         {"serialNumber", MBSTRING_ASC, "42", 0}},
        {{"OU", MBSTRING_ASC, "x", 0}, {"CN", MBSTRING_ASC, "y", -1}},  // one RDN of two
        {{"DC", MBSTRING_ASC, "b", 0}, {"DC", MBSTRING_ASC, "a", -1}, {"O", MBSTRING_ASC, "o", 0}},
        {{"1.2.3.4", MBSTRING_ASC, "unnamed", 0}},
        {{"CN", MBSTRING_BMP, std::string("\x00\xe9\x20\xac", 4), 0}},
    };
    for (const std::vector<Entry>& entries : names) {
        const std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> name(X509_NAME_new(),
                                                                         X509_NAME_free);
        for (const Entry& entry : entries) {
            // The location -1 appends the entry at the end. The size is passed too, because a
            // length of -1 would make OpenSSL stop at the first zero byte.
            ASSERT_EQ(X509_NAME_add_entry_by_txt(
                          name.get(), entry.field, entry.type,
                          reinterpret_cast<const unsigned char*>(entry.value.data()),
                          static_cast<int>(entry.value.size()), -1, entry.set),
                      1)
                << entry.field;
        }
        // Both read the same encoding, as a server sends it: an RDN's
        // members in the order DER sorts them.
        const std::vector<std::uint8_t> der = name_der(name.get());
        // d2i_X509_NAME moves the pointer it is given past what it has read, so it gets a separate
        // variable.
        const unsigned char* at = der.data();
        // Reading the encoding back matters for the RDN built from DC=b and DC=a: its members are
        // a set, which DER sorts, so a comes before b here although it was added second.
        const std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> read(
            d2i_X509_NAME(nullptr, &at, static_cast<long>(der.size())), X509_NAME_free);
        ASSERT_TRUE(read);
        const std::string expected = openssl_name_text(read.get());
        EXPECT_EQ(platform::name_text(der), expected);
        // Two empty strings would be equal, so this keeps a case from passing when nothing was
        // printed.
        EXPECT_FALSE(expected.empty());
    }
}

// The public key info read from the DER is the one OpenSSL encodes, and the
// pin's text is what curl's sha256// form spells.
TEST(CertificateRulesAgainstOpenSsl, PublicKeyInfoAndPin) {
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"),
                                                                  EVP_PKEY_free);
    ASSERT_TRUE(key);
    // The numbers 0 and 2 mean X.509 v1 and v3. DER leaves out a v1 version because it is the
    // default, so the certificate's fields then start at the serial number, and public_key_info
    // must find the key in both layouts.
    for (const long version : {0L, 2L}) {
        X509Pointer certificate(X509_new(), X509_free);
        X509_set_version(certificate.get(), version);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 7);
        X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate.get()), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("k"), -1, -1, 0);
        X509_set_issuer_name(certificate.get(), X509_get_subject_name(certificate.get()));
        X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
        X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
        X509_set_pubkey(certificate.get(), key.get());
        // Signing comes last because the signature covers the fields set above. X509_sign returns
        // the signature's size, or 0 on failure.
        ASSERT_GT(X509_sign(certificate.get(), key.get(), EVP_sha256()), 0);

        unsigned char* der = nullptr;
        // With a null pointer i2d_X509 allocates the buffer itself. The caller owns it and
        // releases it with OPENSSL_free once the bytes are copied.
        const int der_size = i2d_X509(certificate.get(), &der);
        ASSERT_GT(der_size, 0);
        const std::vector<std::uint8_t> encoded(der, der + der_size);
        OPENSSL_free(der);
        unsigned char* info = nullptr;
        // This encodes the whole structure, algorithm identifier and key bits together, and the
        // pin is a hash over all of it, not over the key bits alone.
        const int info_size = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate.get()), &info);
        ASSERT_GT(info_size, 0);
        const std::vector<std::uint8_t> expected(info, info + info_size);
        OPENSSL_free(info);

        const auto found = platform::public_key_info(encoded);
        ASSERT_TRUE(found) << version;
        EXPECT_EQ(std::vector<std::uint8_t>(found->begin(), found->end()), expected) << version;

        platform::KeyPin pin{};
        unsigned int length = 0;
        ASSERT_EQ(EVP_Digest(expected.data(), expected.size(), pin.data(), &length, EVP_sha256(),
                             nullptr),
                  1);
        unsigned char text[64] = {};
        // Base64 turns each group of three bytes, the last one padded, into four characters: a
        // SHA-256 digest of 32 bytes gives 44, and the terminating zero makes 45, within the 64
        // reserved. The returned size leaves out the zero.
        const int text_size = EVP_EncodeBlock(text, pin.data(), static_cast<int>(pin.size()));
        EXPECT_EQ(platform::pin_text(pin),
                  "sha256//" + std::string(reinterpret_cast<const char*>(text),
                                           static_cast<std::size_t>(text_size)));
    }
}

}  // namespace
