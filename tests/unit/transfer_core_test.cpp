#include <gtest/gtest.h>

#include <string>

#include "core/common/dotted.h"
#include "core/common/exit_status.h"
#include "core/transfer/console.h"
#include "core/transfer/credentials.h"
#include "core/transfer/session.h"
#include "platform/socket.h"
#include "tests/support/byte_table.h"

namespace {

std::string encode(const std::string& text) {
    return vxt::base64_encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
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

TEST(Base64, LongInputStaysOnOneLine) {
    const std::string sixty(60, 'a');
    const std::string encoded = encode(sixty);
    EXPECT_EQ(encoded.size(), 80u);
    EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(encode(std::string(61, 'a')).size(), 84u);
}

TEST(Base64, HighBytesUseTheWholeAlphabet) {
    EXPECT_EQ(encode("\xfb\xff\xbf"), "+/+/");
}

TEST(Credentials, EncodedIntoTheFieldWithColonAlwaysPresent) {
    vxt::VXT_REQ record;
    vxt::encode_credentials("guest", "", record);
    EXPECT_EQ(wire::get(record, vxt::field::credentials), "Z3Vlc3Q6");  // "guest:"
    vxt::encode_credentials("u", "p:w", record);
    EXPECT_EQ(wire::get(record, vxt::field::credentials), encode("u:p:w"));
    // The field's tail stays zero behind a shorter text.
    EXPECT_EQ(record.bytes[1190 + 8], 0);
}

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
    wire::set(record, vxt::field::data_size, 70000);
    wire::set(record, vxt::field::remote_path, "a/b");
    wire::set(record, vxt::field::client_host, std::string(200, 'h'));  // cut to the field
    const std::vector<std::uint8_t> actual(record.bytes.begin(), record.bytes.end());
    EXPECT_TRUE(same_bytes(
        actual, byte_image(1336, {raw(0, {0x5B, 0x00}), raw(652, {0x70, 0x11, 0x01, 0x00}),
                                  text(132, "a/b"), text(946, std::string(131, 'h'))})));
}

TEST(DottedScan, FourNumbersScanAndOthersDoNot) {
    EXPECT_TRUE(scans_as_dotted_address("12.34.56.78"));
    EXPECT_TRUE(scans_as_dotted_address("1.2.3.4x"));
    EXPECT_TRUE(scans_as_dotted_address("300.1.1.1"));
    EXPECT_FALSE(scans_as_dotted_address("1.2.3"));
    EXPECT_FALSE(scans_as_dotted_address("server"));
    EXPECT_EQ(dotted_text(0x0C22384E), "12.34.56.78");
    EXPECT_EQ(dotted_text(platform::UNKNOWN_ADDRESS), "255.255.255.255");
}

TEST(ExitStatus, CodesBecomeStatusesAndFailuresNeverExitZero) {
    const std::pair<long, int> rows[] = {{0, 0},       {1, 1},      {255, 255}, {-1, 255},
                                         {665, 153},   {5004, 140}, {256, 255}, {512, 255},
                                         {65535, 255}, {5001, 137}};
    for (const auto& [code, status] : rows) {
        EXPECT_EQ(exit_status::from_code(code), status) << code;
    }
}

}  // namespace
