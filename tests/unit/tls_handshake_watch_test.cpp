// The server's handshake read in the clear, from byte tables written after
// the record and message layouts: a record is type(1) version(2) length(2)
// fragment; a handshake message is type(1) length(3) body.
#include "platform/tls_handshake_watch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using platform::detail::FirstBytes;
using platform::detail::HandshakeWatch;
using Bytes = std::vector<std::uint8_t>;

Bytes operator+(Bytes left, const Bytes& right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// A server's TLS 1.2 flight: ServerHello (2, a 2-byte body), Certificate (11)
// holding two certificates of 3 and 2 bytes, CertificateRequest (13, empty
// body), ServerHelloDone (14, empty), in two records that split the
// Certificate message.
const Bytes FLIGHT = Bytes{0x16, 0x03, 0x03, 0x00, 0x0a,        // record, 10 bytes
                           0x02, 0x00, 0x00, 0x02, 0x03, 0x03,  // ServerHello
                           0x0b, 0x00, 0x00, 0x0e} +            // Certificate, 14 bytes...
                     Bytes{0x16, 0x03, 0x03, 0x00, 0x16,        // record, 22 bytes
                           0x00, 0x00, 0x0b,                    // ...the list, 11 bytes
                           0x00, 0x00, 0x03, 0x30, 0x01, 0xaa,  // the server's own
                           0x00, 0x00, 0x02, 0x30, 0x00,        // the next
                           0x0d, 0x00, 0x00, 0x00,              // CertificateRequest
                           0x0e, 0x00, 0x00, 0x00};             // ServerHelloDone

HandshakeWatch watch_in_steps(const Bytes& bytes, std::size_t step) {
    HandshakeWatch watch;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        const std::size_t size = std::min(step, bytes.size() - at);
        platform::detail::watch_handshake(watch, {bytes.data() + at, size});
    }
    return watch;
}

TEST(TlsHandshakeWatch, AFlightIsReadWhateverPiecesItArrivesIn) {
    for (const std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{7}, FLIGHT.size()}) {
        SCOPED_TRACE(step);
        const HandshakeWatch watch = watch_in_steps(FLIGHT, step);
        EXPECT_EQ(watch.first, FirstBytes::tls);
        EXPECT_TRUE(watch.spoke_tls);
        EXPECT_TRUE(watch.certificate_requested);
        EXPECT_EQ(watch.certificates, (std::vector<Bytes>{{0x30, 0x01, 0xaa}, {0x30, 0x00}}));
    }
}

// A clear server shows itself by its first bytes; a server has spoken TLS
// only once a whole handshake message or a fatal alert came.
TEST(TlsHandshakeWatch, FirstBytesAndWhatCountsAsSpeakingTls) {
    struct Case {
        std::string name;
        Bytes bytes;
        FirstBytes first;
        bool spoke_tls;
    };
    const Case cases[] = {
        {"a clear greeting", {'H', 'E', 'L', 'L', 'O'}, FirstBytes::not_tls, false},
        {"one byte of it", {'2'}, FirstBytes::not_tls, false},
        {"not version 3", {0x16, 0x04}, FirstBytes::not_tls, false},
        {"application data first",
         {0x17, 0x03, 0x03, 0x00, 0x01, 0x00},
         FirstBytes::not_tls,
         false},
        {"half a header", {0x16, 0x03, 0x03}, FirstBytes::unknown, false},
        {"a record cut short", {0x16, 0x03, 0x03, 0x00, 0x04, 0x02}, FirstBytes::unknown, false},
        {"a whole record, no whole message",
         {0x16, 0x03, 0x03, 0x00, 0x02, 'x', 'x'},
         FirstBytes::tls,
         false},
        {"a fatal alert", {0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x28}, FirstBytes::tls, true},
        {"a warning", {0x15, 0x03, 0x03, 0x00, 0x02, 0x01, 0x00}, FirstBytes::tls, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HandshakeWatch watch = watch_in_steps(c.bytes, c.bytes.size());
        EXPECT_EQ(watch.first, c.first);
        EXPECT_EQ(watch.spoke_tls, c.spoke_tls);
    }
}

// What follows the server's ChangeCipherSpec is encrypted: a Certificate
// message there is no certificate, and a malformed list gives none.
TEST(TlsHandshakeWatch, NothingIsReadPastTheClearOrFromAMalformedList) {
    const Bytes after_change = Bytes{0x14, 0x03, 0x03, 0x00, 0x01, 0x01} + FLIGHT;
    const HandshakeWatch encrypted =
        watch_in_steps(Bytes{0x16, 0x03, 0x03, 0x00, 0x00} + after_change, 5);
    EXPECT_FALSE(encrypted.certificate_requested);
    EXPECT_TRUE(encrypted.certificates.empty());

    const Bytes overlong = {0x16, 0x03, 0x03, 0x00, 0x0b,  // record, 11 bytes
                            0x0b, 0x00, 0x00, 0x07,        // Certificate, 7 bytes
                            0x00, 0x00, 0x04,              // a list of 4 bytes
                            0x00, 0x00, 0x09, 0x30};       // one "of 9 bytes"
    const HandshakeWatch malformed = watch_in_steps(overlong, overlong.size());
    EXPECT_TRUE(malformed.spoke_tls);
    EXPECT_TRUE(malformed.certificates.empty());
}

}  // namespace
