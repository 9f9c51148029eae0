#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "core/common/dotted.h"
#include "core/common/exit_status.h"
#include "core/transfer/console.h"
#include "core/transfer/credentials.h"
#include "core/transfer/session.h"
#include "platform/socket.h"
#include "platform/socket_errors.h"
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
    EXPECT_EQ(vxt::credentials(record), "Z3Vlc3Q6");  // "guest:"
    vxt::encode_credentials("u", "p:w", record);
    EXPECT_EQ(vxt::credentials(record), encode("u:p:w"));
    // The field's tail stays zero behind a shorter text.
    EXPECT_EQ(record.bytes[1190 + 8], 0);
}

TEST(Credentials, NinetyThreeBytesFitAndNinetyFourDoNot) {
    EXPECT_TRUE(vxt::credentials_fit(std::string(46, 'u'), std::string(46, 'p')));
    EXPECT_FALSE(vxt::credentials_fit(std::string(46, 'u'), std::string(47, 'p')));
    vxt::VXT_REQ record;
    vxt::encode_credentials(std::string(46, 'u'), std::string(46, 'p'), record);
    EXPECT_EQ(vxt::credentials(record).size(), 124u);
}

struct ErrorRow {
    int system_errno;
    int number;
    const char* text;
};

// Every row of the socket layer's table, reached from the condition's errno.
TEST(SocketErrors, EveryConditionMapsToItsNumberAndText) {
    const ErrorRow rows[] = {
        {EPERM, 10001, "Not owner"},
        {ESRCH, 10003, "No such process"},
        {EINTR, 10004, "Interrupted system call"},
        {ENXIO, 10006, "No such device or address"},
        {EBADF, 10009, "Bad file number"},
        {EACCES, 10013, "Permission denied"},
        {EFAULT, 10014, "Bad address"},
        {EINVAL, 10022, "Invalid argument"},
        {EMFILE, 10024, "Too many open files"},
        {EPIPE, 10032, "Broken pipe"},
        {EWOULDBLOCK, 10035, "Operation would block"},
        {EINPROGRESS, 10036, "Operation now in progress"},
        {EALREADY, 10037, "Operation already in progress"},
        {ENOTSOCK, 10038, "Socket operation on non-socket"},
        {EDESTADDRREQ, 10039, "Destination address required"},
        {EMSGSIZE, 10040, "Message too long"},
        {EPROTOTYPE, 10041, "Protocol wrong type for socket"},
        {ENOPROTOOPT, 10042, "Protocol not available"},
        {EPROTONOSUPPORT, 10043, "Protocol not supported"},
        {ESOCKTNOSUPPORT, 10044, "Socket type not supported"},
        {EOPNOTSUPP, 10045, "Operation not supported on socket"},
        {EPFNOSUPPORT, 10046, "Protocol family not supported"},
        {EAFNOSUPPORT, 10047, "Address family not supported by protocol family"},
        {EADDRINUSE, 10048, "Address already in use"},
        {EADDRNOTAVAIL, 10049, "Can't assign requested address"},
        {ENETDOWN, 10050, "Network is down"},
        {ENETUNREACH, 10051, "Network is unreachable"},
        {ENETRESET, 10052, "Network dropped connection on reset"},
        {ECONNABORTED, 10053, "Software caused connection abort"},
        {ECONNRESET, 10054, "Connection reset by peer"},
        {ENOBUFS, 10055, "No buffer space available"},
        {EISCONN, 10056, "Socket is already connected"},
        {ENOTCONN, 10057, "Socket is not connected"},
        {ESHUTDOWN, 10058, "Can't send after socket shutdown"},
        {ETOOMANYREFS, 10059, "Too many references: can't splice"},
        {ETIMEDOUT, 10060, "Connection timed out"},
        {ECONNREFUSED, 10061, "Connection refused (server down?)"},
        {ELOOP, 10062, "Too many levels of symbolic links"},
        {ENAMETOOLONG, 10063, "File name too long"},
        {EHOSTDOWN, 10064, "Host is down"},
        {EHOSTUNREACH, 10065, "No route to host"},
        {ENOTEMPTY, 10066, "Directory not empty"},
    };
    for (const ErrorRow& row : rows) {
        const int number = platform::socket_error_number(row.system_errno);
        EXPECT_EQ(number, row.number) << row.text;
        EXPECT_STREQ(vxt::socket_error_text(number), row.text);
    }
    EXPECT_STREQ(vxt::socket_error_text(10100), "OS/2 Error");
}

TEST(SocketErrors, UnknownNumbersReadUnknownError) {
    EXPECT_STREQ(vxt::socket_error_text(0), "Unknown error");
    EXPECT_STREQ(vxt::socket_error_text(10002), "Unknown error");
    EXPECT_STREQ(vxt::socket_error_text(platform::socket_error_number(ENOMEM)), "Unknown error");
    EXPECT_STREQ(vxt::socket_error_text(platform::socket_error_number(ENOSR)), "Unknown error");
}

TEST(VxtRecord, FieldsLandAtTheirOffsetsLittleEndian) {
    using namespace testing_support;
    vxt::VXT_REQ record;
    vxt::set_command(record, vxt::DOWNLOAD_REQUEST);
    vxt::set_data_size(record, 70000);
    vxt::set_remote_path(record, "a/b");
    vxt::set_client_host(record, std::string(200, 'h'));  // cut to the field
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
    EXPECT_EQ(vxt::address_text(0x0C22384E), "12.34.56.78");
    EXPECT_EQ(vxt::address_text(platform::UNKNOWN_ADDRESS), "255.255.255.255");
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
