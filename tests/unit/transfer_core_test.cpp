/*
 * Checks the pieces a transfer is built from: base64 text, the fixed 1336-byte request record,
 * socket error texts, dotted addresses and exit statuses. The record is tested from both sides:
 * values set through field descriptors are compared with raw byte images, and hand-made images are
 * read back through describe and masked. Offsets are written out as numbers (data size at 652,
 * credentials from 1190 to 1317, status at 1318), so a change of layout must be repeated here.
 * Each test builds its own input, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "core/common/exit_status.h"
#include "core/vxt/console.h"
#include "core/vxt/credentials.h"
#include "core/vxt/session.h"
#include "core/wire/dotted.h"
#include "platform/base64.h"
#include "platform/socket.h"
#include "tests/support/byte_table.h"
#include "tests/support/lines.h"

namespace {

// The length comes from the string's size, not from a terminating zero, so an empty text gives an
// empty span.
std::string encode(const std::string& text) {
    return platform::base64_encode(
        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

TEST(Base64, Rfc4648Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(encode(plain), encoded) << plain;
    }
}

// Sixty bytes are 20 groups of three, hence 80 characters; one byte more opens a padded 21st
// group, hence 84. A line break inserted by the encoder would change both sizes.
TEST(Base64, LongInputStaysOnOneLine) {
    const std::string sixty(60, 'a');
    const std::string encoded = encode(sixty);
    EXPECT_EQ(encoded.size(), 80u);
    EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(encode(std::string(61, 'a')).size(), 84u);
}

TEST(Base64, HighBytesUseTheWholeAlphabet) {
    // The 24 bits split into the six-bit values 62, 63, 62, 63, the last two letters of the
    // alphabet. Bytes above 0x7F must not be sign-extended on the way, or the groups would change.
    EXPECT_EQ(encode("\xfb\xff\xbf"), "+/+/");
}

TEST(Credentials, EncodedIntoTheFieldWithColonAlwaysPresent) {
    vxt::VXT_REQ record;
    vxt::encode_credentials("guest", "", record);
    EXPECT_EQ(wire::get(record, vxt::field::credentials), "Z3Vlc3Q6");  // "guest:"
    vxt::encode_credentials("u", "p:w", record);
    // Only the first colon separates: a colon in the password goes through unescaped, so the
    // encoded text is "u:p:w".
    EXPECT_EQ(wire::get(record, vxt::field::credentials), encode("u:p:w"));
    // The field's tail stays zero behind a shorter text.
    EXPECT_EQ(record.bytes[1190 + 8], 0);
}

// The limit counts the colon: 46 + 1 + 46 = 93 bytes encode to 124 characters, while 94 would need
// 128, the field's whole width, with no zero left behind the text.
TEST(Credentials, NinetyThreeBytesFitAndNinetyFourDoNot) {
    EXPECT_TRUE(vxt::credentials_fit(std::string(46, 'u'), std::string(46, 'p')));
    EXPECT_FALSE(vxt::credentials_fit(std::string(46, 'u'), std::string(47, 'p')));
    vxt::VXT_REQ record;
    vxt::encode_credentials(std::string(46, 'u'), std::string(46, 'p'), record);
    EXPECT_EQ(wire::get(record, vxt::field::credentials).size(), 124u);
}

TEST(SocketErrors, UnknownNumbersReadUnknownError) {
    EXPECT_STREQ(vxt::socket_error_text(0), "Unknown error");
    EXPECT_STREQ(vxt::socket_error_text(10002), "Unknown error");
    EXPECT_STREQ(vxt::socket_error_text(10100), "OS/2 Error");
}

TEST(VxtRecord, FieldsLandAtTheirOffsetsLittleEndian) {
    using namespace testing_support;
    vxt::VXT_REQ record;
    wire::set(record, vxt::field::command, vxt::DOWNLOAD_REQUEST);
    // 70000 is 0x00011170, so the image expects 70 11 01 00 from offset 652. The comparison covers
    // the whole record, so bytes no call has set must be zero.
    wire::set(record, vxt::field::data_size, 70000);
    wire::set(record, vxt::field::remote_path, "a/b");
    wire::set(record, vxt::field::client_host, std::string(200, 'h'));  // cut to the field
    const std::vector<std::uint8_t> actual(record.bytes.begin(), record.bytes.end());
    EXPECT_TRUE(same_bytes(
        actual, byte_image(1336, {raw(0, {0x5B, 0x00}), raw(652, {0x70, 0x11, 0x01, 0x00}),
                                  text(132, "a/b"), text(946, std::string(131, 'h'))})));
}

TEST(DottedScan, FourNumbersScanAndOthersDoNot) {
    EXPECT_TRUE(wire::scans_as_dotted_address("12.34.56.78"));
    // Trailing text is tolerated and numbers are not held to 255; four dotted numbers at the start
    // are enough.
    EXPECT_TRUE(wire::scans_as_dotted_address("1.2.3.4x"));
    EXPECT_TRUE(wire::scans_as_dotted_address("300.1.1.1"));
    EXPECT_FALSE(wire::scans_as_dotted_address("1.2.3"));
    EXPECT_FALSE(wire::scans_as_dotted_address("server"));
    // The highest byte is printed first: 0x0C, 0x22, 0x38, 0x4E are 12, 34, 56, 78.
    EXPECT_EQ(wire::dotted_text(0x0C22384E), "12.34.56.78");
    EXPECT_EQ(wire::dotted_text(platform::UNKNOWN_ADDRESS), "255.255.255.255");
}

TEST(ExitStatus, CodesBecomeStatusesAndFailuresNeverExitZero) {
    // The low eight bits are kept, as in 665 - 512 = 153. A non-zero code whose low byte is zero,
    // such as 256 or 512, becomes 255 so that a failure can't look like success.
    const std::pair<long, int> rows[] = {{0, 0},       {1, 1},      {255, 255}, {-1, 255},
                                         {665, 153},   {5004, 140}, {256, 255}, {512, 255},
                                         {65535, 255}, {5001, 137}};
    for (const auto& [code, status] : rows) {
        EXPECT_EQ(common::exit_status_from_code(code), status) << code;
    }
}

// The trace's view of a record: every field by name from the layout, the
// meanings the code knows, texts escaped, the credentials never shown.
TEST(VxtRecord, DescribedFieldByFieldWithTheCredentialsHidden) {
    using namespace testing_support;
    // The date packs years since 1980, month and day: 21220 is 41, 7, 4. The time packs hours,
    // minutes and two-second units: 28079 is 13, 45, 15, which reads as 13:45:30.
    const std::vector<std::uint8_t> record =
        byte_image(1336, {le16(0, 92), text(132, "dir/a\"b\x01"), le32(652, 1000), le16(656, 21220),
                          le16(658, 28079), raw(700, {7, 0, 9}), text(922, "vxtcopy"),
                          text(1126, "bob"), text(1190, "Ym9iOnB3"), raw(1320, {1})});
    EXPECT_EQ(testing_support::joined_lines(wire::describe(record, vxt::VXT_REQ_KIND)),
              "  command=92 (UPLOAD_REQUEST)\n"
              "  reserved1=(zero)\n"
              "  remote_path=\"dir/a\\x22b\\x01\"\n"
              "  local_path=\"\"\n"
              "  data_size=1000\n"
              "  file_date=21220 (2021-07-04)\n"
              "  file_time=28079 (13:45:30)\n"
              "  reserved2=(2 non-zero bytes)\n"
              "  program=\"vxtcopy\"\n"
              "  client_host=\"\"\n"
              "  client_ip=\"\"\n"
              "  user=\"bob\"\n"
              "  credentials=(hidden)\n"
              "  status=0 (accepted)\n"
              "  request_flag=1\n"
              "  reserved3=(zero)\n");
    // A reply cut short: the fields that arrived whole, up to file_time.
    const std::vector<std::string> whole = wire::describe(record, vxt::VXT_REQ_KIND);
    EXPECT_EQ(wire::describe(std::span(record).first(700), vxt::VXT_REQ_KIND),
              std::vector<std::string>(whole.begin(), whole.begin() + 7));
    // Masked: all 128 bytes of non-empty credentials become '*'; empty ones stay zero.
    std::vector<std::uint8_t> expected = record;
    // The text is only 8 characters long, but the full width is starred, so the mask doesn't give
    // its length away.
    std::fill_n(expected.begin() + 1190, 128, std::uint8_t{'*'});
    EXPECT_TRUE(same_bytes(wire::masked(record, vxt::VXT_REQ_KIND), expected));
    // The status sits directly behind the credentials (1190 + 128 = 1318), so this also shows that
    // masking leaves its neighbour alone.
    const std::vector<std::uint8_t> anonymous = byte_image(1336, {le16(1318, 665)});
    EXPECT_TRUE(same_bytes(wire::masked(anonymous, vxt::VXT_REQ_KIND), anonymous));
    EXPECT_EQ(wire::describe(anonymous, vxt::VXT_REQ_KIND)[13],
              "  status=665 (ERROR_UNAUTHORIZED_ACCESS)");
}

// A record cut short inside the credentials (a reset mid-send, a server that
// echoes part of a request) shows none of what came of them.
TEST(VxtRecord, CutInsideTheCredentialsIsMaskedAsFarAsItCame) {
    using namespace testing_support;
    const std::vector<std::uint8_t> record = byte_image(
        1336, {le16(0, 91), text(1126, "bob"), text(1190, "Ym9iOlF6N3NlY3JldFBX"), raw(1320, {1})});
    struct Case {
        std::size_t length;
        std::size_t starred;  // bytes of '*' from offset 1190
    };
    // The cuts lie on both sides of each edge of the field. At 1250 all 60 arrived bytes are
    // starred although the text is only 20 long.
    const Case cases[] = {{1189, 0},  {1190, 0},   {1191, 1},   {1200, 10},
                          {1250, 60}, {1317, 127}, {1318, 128}, {1336, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<std::uint8_t> expected(record.begin(), record.begin() + c.length);
        // For a cut at 1189 the start is clamped to the end of the vector, as an iterator to 1190
        // would lie outside it.
        std::fill_n(expected.begin() + std::min<std::size_t>(1190, c.length), c.starred,
                    std::uint8_t{'*'});
        EXPECT_TRUE(same_bytes(wire::masked(std::span(record).first(c.length), vxt::VXT_REQ_KIND),
                               expected));
    }
    // Credentials that begin past the cut, or a zero part of them, leave nothing to mask.
    const std::vector<std::uint8_t> late = byte_image(1336, {text(1250, "Ym9iOlF6")});
    // The cut keeps 50 bytes of the field, all zero, and drops the text at 1250, so emptiness is
    // judged by the bytes that came.
    EXPECT_TRUE(same_bytes(wire::masked(std::span(late).first(1240), vxt::VXT_REQ_KIND),
                           std::vector<std::uint8_t>(1240, 0)));
}

}  // namespace
