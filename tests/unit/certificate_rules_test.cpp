// The portable certificate rules and the one Base64, on every system, from
// tables: DER written out byte by byte, names and their verdicts.
#include "platform/certificate_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base64.h"
#include "tests/support/certificate_name_cases.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

// The lengths one to six cover both kinds of padding and the unpadded quartet, and the empty text
// must give empty bytes, not a refusal.
TEST(Base64, Rfc4648VectorsBothWays) {
    const struct {
        std::string_view plain;
        std::string_view encoded;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        EXPECT_EQ(platform::base64_encode(bytes_of(c.plain)), c.encoded) << c.plain;
        EXPECT_EQ(platform::base64_decode(c.encoded), bytes_of(c.plain)) << c.encoded;
    }
    // The vectors above never use the last two digits of the alphabet. These 24 bits split into
    // 62, 63, 62, 63, which are + and / twice.
    const Bytes high = {0xfb, 0xff, 0xbf};
    EXPECT_EQ(platform::base64_encode(high), "+/+/");
    EXPECT_EQ(platform::base64_decode("+/+/"), high);
}

// Only the one canonical spelling is read.
TEST(Base64, AnyOtherSpellingIsRefused) {
    for (const std::string_view text : {
             "Zm9",       // not whole quartets
             "Zm9vY",     //
             "Zg=",       // padding short
             "Zg===",     // and long
             "Z===",      // a quartet of one digit
             "====",      //
             "Zh==",      // unused bits set
             "Zm9=Zm9v",  // padding inside
             "Zm9v\n",    // a line end
             "Zm 9",      // a space
             "Zm-_",      // the URL alphabet
         }) {
        // A refusal is nullopt, which stays distinct from the empty byte list that the empty text
        // decodes to.
        EXPECT_EQ(platform::base64_decode(text), std::nullopt) << text;
    }
}

TEST(PinText, IsTheBase64OfTheKeysDigest) {
    platform::KeyPin pin{};
    // Each byte holds its own index, so a dropped, repeated or swapped byte changes the text.
    for (std::size_t at = 0; at < pin.size(); ++at) {
        pin[at] = static_cast<std::uint8_t>(at);
    }
    const std::string text = platform::pin_text(pin);
    EXPECT_EQ(text, "sha256//AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
    EXPECT_EQ(platform::read_pin_text(text), pin);
    EXPECT_EQ(platform::read_pin_text("sha256//Zm9v"), std::nullopt);  // three bytes
    // The digest is the valid one from above; only the prefix differs, so the prefix alone must
    // cause the refusal.
    EXPECT_EQ(platform::read_pin_text("sha1//AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="),
              std::nullopt);
}

TEST(HostNameMatches, Table) {
    for (const testing_support::HostNameCase& c : testing_support::HOST_NAME_CASES) {
        EXPECT_EQ(platform::host_name_matches(c.pattern, c.name), c.matches)
            << '"' << c.pattern << "\" for " << c.name;
    }
}

TEST(HostAddressMatches, Table) {
    // The size is streamed before std::hex and so prints in decimal; only the expected address
    // prints in hex.
    for (const testing_support::HostAddressCase& c : testing_support::HOST_ADDRESS_CASES) {
        EXPECT_EQ(platform::host_address_matches(c.address, c.expected), c.matches)
            << c.address.size() << " bytes for " << std::hex << c.expected;
    }
}

TEST(ObjectIdText, Table) {
    // The contents come without tag and length. The first number packs two arcs as 40 * first +
    // second: 0x55 is 85, so 2.5. Later numbers carry seven bits a byte, the high bit meaning that
    // more follow: 0x86 0x48 is 6 * 128 + 72 = 840. In 0x88 0x37 the packed number is 1079, and
    // since the first arc is at most 2, that is 80 + 999. A malformed content gives the empty
    // text.
    const struct {
        Bytes content;
        std::string_view text;
    } cases[] = {
        {{0x55, 0x04, 0x03}, "2.5.4.3"},
        {{0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0b}, "1.2.840.113549.1.1.11"},
        {{0x09, 0x92, 0x26, 0x89, 0x93, 0xf2, 0x2c, 0x64, 0x01, 0x19},
         "0.9.2342.19200300.100.1.25"},
        {{0x88, 0x37, 0x01}, "2.999.1"},  // a first number past 80
        {{}, ""},
        {{0x55, 0x84}, ""},  // ends inside a number
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}, ""},  // too large
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::object_id_text(c.content), c.text) << c.text;
    }
}

TEST(AttributeName, ShortNamesOrTheObjectId) {
    EXPECT_EQ(platform::attribute_name("2.5.4.3"), "CN");
    EXPECT_EQ(platform::attribute_name("0.9.2342.19200300.100.1.25"), "DC");
    EXPECT_EQ(platform::attribute_name("1.2.840.113549.1.9.1"), "emailAddress");
    // An object id without a short name comes back as it was given.
    EXPECT_EQ(platform::attribute_name("1.2.3.4"), "1.2.3.4");
}

TEST(EscapedValue, Rfc4514Table) {
    // Position matters for two characters: # is escaped only at the start, a space only at either
    // end. Control bytes become a backslash and two upper-case hex digits.
    const struct {
        std::string_view value;
        std::string_view text;
    } cases[] = {
        {"plain", "plain"},
        {"a,b+c\"d\\e<f>g;h", "a\\,b\\+c\\\"d\\\\e\\<f\\>g\\;h"},
        {"#lead", "\\#lead"},
        {"in#side", "in#side"},
        {" both ", "\\ both\\ "},
        {"in side", "in side"},
        {"line\nend\x7f", "line\\0Aend\\7F"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 as it is
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::escaped_value(c.value), c.text) << c.value;
    }
}

// SEQUENCE of SETs of SEQUENCE { OID, value }.
Bytes attribute(Bytes object_id, std::uint8_t tag, std::string_view value) {
    // Both lengths, and the one put in front at the end, are single bytes in the short form, so
    // the whole content must stay below 128 bytes. COUNTRY with tag 0x13 and "DE" gives 30 09 06
    // 03 55 04 06 13 02 44 45.
    Bytes pair = {0x06, static_cast<std::uint8_t>(object_id.size())};
    pair.insert(pair.end(), object_id.begin(), object_id.end());
    pair.push_back(tag);
    pair.push_back(static_cast<std::uint8_t>(value.size()));
    pair.insert(pair.end(), value.begin(), value.end());
    // The size is taken before the two header bytes go in, so it counts the content alone.
    pair.insert(pair.begin(), {0x30, static_cast<std::uint8_t>(pair.size())});
    return pair;
}

// Puts one header around the parts joined in the order given; the elements of a SET are not
// sorted. The content must stay below 128 bytes here too.
Bytes wrapped(std::uint8_t tag, const std::vector<Bytes>& parts) {
    Bytes whole;
    for (const Bytes& part : parts) {
        whole.insert(whole.end(), part.begin(), part.end());
    }
    whole.insert(whole.begin(), {tag, static_cast<std::uint8_t>(whole.size())});
    return whole;
}

// Content bytes only, since attribute() adds the tag and length.
const Bytes COUNTRY = {0x55, 0x04, 0x06};
const Bytes COMMON_NAME = {0x55, 0x04, 0x03};
const Bytes UNIT = {0x55, 0x04, 0x0b};

TEST(NameText, LastRdnFirstWithPlusInsideOne) {
    const Bytes name = wrapped(
        0x30, {wrapped(0x31, {attribute(COUNTRY, 0x13, "DE")}),
               wrapped(0x31, {attribute(COMMON_NAME, 0x0c, "a,b"), attribute(UNIT, 0x0c, "x")})});
    // The order is reversed inside the SET as well: CN was encoded before OU.
    EXPECT_EQ(platform::name_text(name), "OU=x+CN=a\\,b,C=DE");
}

TEST(NameText, CharacterStringsAsUtf8AndTheRestInHex) {
    // Tag 0x1e holds two bytes a character, high byte first: 00 E9 and 20 AC. The explicit 4 is
    // needed because the literal starts with a zero byte, where a plain string_view would end.
    const Bytes bmp = wrapped(
        0x30,
        {wrapped(0x31, {attribute(COMMON_NAME, 0x1e, std::string_view("\x00\xe9\x20\xac", 4))})});
    EXPECT_EQ(platform::name_text(bmp), "CN=\xc3\xa9\xe2\x82\xac");
    // Under tag 0x14 the single byte E9 is read as Latin-1.
    const Bytes latin = wrapped(0x30, {wrapped(0x31, {attribute(COMMON_NAME, 0x14, "\xe9")})});
    EXPECT_EQ(platform::name_text(latin), "CN=\xc3\xa9");
    // An octet string, and a type without a name, keep their encoding.
    const Bytes octets = wrapped(0x30, {wrapped(0x31, {attribute(COMMON_NAME, 0x04, "ab")})});
    // The hex is the value's whole encoding: tag 04, length 02, then 61 62.
    EXPECT_EQ(platform::name_text(octets), "CN=#04026162");
    // The value is an ordinary UTF-8 string; the type's missing short name alone turns it into
    // hex.
    const Bytes unnamed =
        wrapped(0x30, {wrapped(0x31, {attribute({0x2a, 0x03, 0x04}, 0x0c, "ab")})});
    EXPECT_EQ(platform::name_text(unnamed), "1.2.3.4=#0C026162");
}

TEST(NameText, MalformedIsEmpty) {
    const Bytes good = wrapped(0x30, {wrapped(0x31, {attribute(COUNTRY, 0x13, "DE")})});
    EXPECT_EQ(platform::name_text(good), "C=DE");
    // Tries each proper prefix, from no bytes up to one byte short.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        EXPECT_EQ(platform::name_text(Bytes(good.begin(), good.begin() + cut)), "") << cut;
    }
    Bytes not_a_set = good;
    // Offset 2 is the SET's tag, just after the outer header. The lengths still fit, so only the
    // tag is at fault.
    not_a_set[2] = 0x30;
    EXPECT_EQ(platform::name_text(not_a_set), "");
}

TEST(ReadDer, LengthsShortAndLong) {
    // size() counts header and content: two bytes and one.
    EXPECT_EQ(platform::read_der(Bytes{0x04, 0x01, 0xaa})->size(), 3U);
    const Bytes long_form = {0x04, 0x81, 0x01, 0xaa};
    // The header is the tag, 0x81 for one length byte, and that byte. A length of 1 is accepted in
    // this form too.
    EXPECT_EQ(platform::read_der(long_form)->header, 3U);
    EXPECT_EQ(platform::read_der(Bytes{0x04, 0x02, 0xaa}), std::nullopt);           // past the end
    EXPECT_EQ(platform::read_der(Bytes{0x04, 0x80}), std::nullopt);                 // indefinite
    EXPECT_EQ(platform::read_der(Bytes{0x04, 0x85, 1, 1, 1, 1, 1}), std::nullopt);  // five bytes
    EXPECT_EQ(platform::read_der(Bytes{0x04}), std::nullopt);
}

TEST(PublicKeyInfo, TheFieldAfterTheSubjectWithOrWithoutAVersion) {
    // The NULL inside makes the key differ from the empty SEQUENCEs before it, so picking a
    // neighbour would show.
    const Bytes key = wrapped(0x30, {Bytes{0x05, 0x00}});
    // The serial number, then empty places for signature algorithm, issuer, validity and subject.
    // The key is found by its position after these.
    const std::vector<Bytes> before = {
        {0x02, 0x01, 0x01}, {0x30, 0x00}, {0x30, 0x00}, {0x30, 0x00}, {0x30, 0x00}};
    std::vector<Bytes> fields = before;
    fields.push_back(key);
    const Bytes without_version = wrapped(0x30, {wrapped(0x30, fields)});
    // The optional version under its own tag 0xa0 shifts the later fields by one.
    fields.insert(fields.begin(), Bytes{0xa0, 0x03, 0x02, 0x01, 0x02});
    const Bytes with_version = wrapped(0x30, {wrapped(0x30, fields)});
    for (const Bytes& certificate : {without_version, with_version}) {
        const auto found = platform::public_key_info(certificate);
        ASSERT_TRUE(found);
        // The result includes the key's own tag and length.
        EXPECT_EQ(Bytes(found->begin(), found->end()), key);
    }
    EXPECT_EQ(platform::public_key_info(wrapped(0x30, {wrapped(0x30, before)})), std::nullopt);
}

TEST(WeakSignature, Md5AndSha1InEverySpellingButNotSha256) {
    for (const std::string_view weak :
         {"1.2.840.113549.1.1.2", "1.2.840.113549.1.1.4", "1.2.840.113549.1.1.5", "1.3.14.3.2.29",
          "1.3.14.3.2.3", "1.2.840.10040.4.3", "1.3.14.3.2.27", "1.2.840.10045.4.1"}) {
        EXPECT_TRUE(platform::weak_signature(weak)) << weak;
    }
    // The third is RSA-PSS, whose hash stands in its parameters, so the object id alone does not
    // make it weak. The empty text, which object_id_text gives for a malformed id, is not weak
    // either.
    for (const std::string_view strong :
         {"1.2.840.113549.1.1.11", "1.2.840.10045.4.3.2", "1.2.840.113549.1.1.10", ""}) {
        EXPECT_FALSE(platform::weak_signature(strong)) << strong;
    }
}

}  // namespace
