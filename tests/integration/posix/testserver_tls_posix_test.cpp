// The test server through TLS on every port, and through a real stunnel in
// front of it in the clear, with certificates made at test time.
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/server_socket.h"
#include "tests/support/byte_table.h"
#include "tests/support/posix/stunnel.h"
#include "tests/support/posix/test_certificates.h"
#include "tests/support/posix/tls_client.h"
#include "tests/support/posix_only.h"
#include "tests/support/run_program.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace testing_support {
namespace {

constexpr std::size_t VXT_RECORD = 1336;
constexpr std::size_t PEER_REQUEST = 298;
constexpr std::size_t PEER_ACK = 268;
constexpr std::size_t PEER_REPLY = 1292;

// Requests written from the record layouts: a VXT record's command at 0 and
// a marker byte at 1320; a V request's type at 0 and sender name at 266.
Bytes vxt_request(std::uint16_t command, const std::string& path = {}, std::uint32_t size = 0) {
    return byte_image(VXT_RECORD,
                      {le16(0, command), text(132, path), le32(652, size), raw(1320, {1})});
}
Bytes peer_status_query() {
    return byte_image(PEER_REQUEST, {le16(0, 3), text(266, "tester")});
}
Bytes peer_file_offer(const std::string& name, std::uint32_t size) {
    return byte_image(PEER_REQUEST,
                      {le16(0, 1), text(2, name), le32(262, size), text(266, "tester")});
}

Bytes as_bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

class TestServerTls : public ::testing::Test {
  protected:
    void SetUp() override {
        skip_if_posix_only();
        fs::create_directories(dir_.path() / "root/docs");
        fs::create_directories(dir_.path() / "inbox");
        dir_.write("root/docs/big.bin", content_);
        std::optional<TestCertificates> made =
            make_test_certificates(dir_.path() / "certificates", address_);
        ASSERT_TRUE(made);
        certificates_ = *made;
    }

    // (Re)starts the server on the test's address with these options.
    void start(const std::vector<std::string>& options) {
        server_.reset();
        std::vector<std::string> arguments{"--address",   address_,  "--root",
                                           dir_ / "root", "--inbox", dir_ / "inbox"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        server_ = std::make_unique<BackgroundProgram>("testserver", arguments, dir_ / "server.log");
        ASSERT_TRUE(server_->wait_until_listening(address_, 1235)) << dir_.read("server.log");
    }
    void start_tls(const CertificateFiles& server, std::vector<std::string> more = {}) {
        std::vector<std::string> options{"--tls-cert", server.certificate, "--tls-key", server.key};
        options.insert(options.end(), more.begin(), more.end());
        start(options);
    }
    TlsClientOptions trusting_the_ca() const { return {certificates_.ca, address_}; }

    // What a clear client gets for request on port, to the server's close.
    Bytes exchange_in_the_clear(std::uint16_t port, const Bytes& request) {
        platform::Socket client = platform::create_stream_socket();
        EXPECT_EQ(platform::connect_socket(client, to_address(address_), port), 0);
        Connection connection(std::move(client));
        connection.send(request);
        return connection.read_to_end();
    }
    Bytes exchange_through_tls(std::uint16_t port, const Bytes& request,
                               const TlsClientOptions& options) {
        TlsClient client(address_, port, options);
        EXPECT_TRUE(client.handshake_done()) << client.error();
        client.send(request);
        Bytes reply = client.read_to_end();
        EXPECT_TRUE(client.closed_with_notify()) << client.error();
        return reply;
    }

    TempDir dir_;
    std::string address_ = test_address();
    std::string content_ = pattern_bytes(300'000);  // many records, more than one piece
    TestCertificates certificates_;
    std::unique_ptr<BackgroundProgram> server_;
};

// Each port answers through TLS exactly what it answers in the clear, and
// ends with close_notify.
TEST_F(TestServerTls, EveryPortAnswersAsInTheClear) {
    struct Case {
        std::uint16_t port;
        Bytes request;
        std::size_t reply_size;  // at least: a record, then any report
    };
    const Case cases[] = {{1234, peer_status_query(), PEER_REPLY},
                          {1235, vxt_request(131), VXT_RECORD},
                          {1235, vxt_request(128), VXT_RECORD},
                          {1236, peer_status_query(), PEER_REPLY}};
    start({});
    std::vector<Bytes> in_the_clear;
    for (const Case& c : cases) {
        in_the_clear.push_back(exchange_in_the_clear(c.port, c.request));
    }
    start_tls(certificates_.address);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].port);
        const Bytes reply =
            exchange_through_tls(cases[i].port, cases[i].request, trusting_the_ca());
        EXPECT_GE(reply.size(), cases[i].reply_size);
        EXPECT_TRUE(same_bytes(reply, in_the_clear[i]));
    }
}

// A download, an upload and a file offer move every byte through TLS.
TEST_F(TestServerTls, FilesCrossWhole) {
    start_tls(certificates_.address);
    const auto size = static_cast<std::uint32_t>(content_.size());

    TlsClient download(address_, 1235, trusting_the_ca());
    ASSERT_TRUE(download.send(vxt_request(91, "docs/big.bin")));
    const Bytes reply = download.read_exact(VXT_RECORD);
    ASSERT_EQ(reply.size(), VXT_RECORD);
    EXPECT_EQ(reply[1318] | reply[1319] << 8, 0);
    EXPECT_EQ(reply[652] | reply[653] << 8 | reply[654] << 16 | reply[655] << 24, size);
    EXPECT_TRUE(same_bytes(download.read_to_end(), as_bytes(content_)));
    EXPECT_TRUE(download.closed_with_notify());

    TlsClient upload(address_, 1235, trusting_the_ca());
    ASSERT_TRUE(upload.send(vxt_request(92, "docs/up.bin", size)));
    EXPECT_TRUE(same_bytes(upload.read_exact(VXT_RECORD), byte_image(VXT_RECORD, {})));
    ASSERT_TRUE(upload.send(as_bytes(content_)));
    EXPECT_TRUE(upload.read_to_end().empty());  // the server's close: the file is in place
    EXPECT_EQ(dir_.read("root/docs/up.bin"), content_);

    TlsClient offer(address_, 1234, trusting_the_ca());
    ASSERT_TRUE(offer.send(peer_file_offer("offered.bin", size)));
    EXPECT_TRUE(same_bytes(offer.read_exact(PEER_ACK),
                           byte_image(PEER_ACK, {le32(2, size), text(6, "offered.bin")})));
    ASSERT_TRUE(offer.send(as_bytes(content_)));
    EXPECT_TRUE(offer.read_to_end().empty());
    EXPECT_EQ(dir_.read("inbox/offered.bin"), content_);
}

// With a client CA, only a client that shows a certificate it signed is
// served; the others get no reply at all.
TEST_F(TestServerTls, ClientCertificateIsRequiredWithAClientCa) {
    start_tls(certificates_.address, {"--tls-client-ca", certificates_.client_ca});
    struct Case {
        const char* what;
        CertificateFiles client;
        bool served;
    };
    const Case cases[] = {{"no certificate", {}, false},
                          {"a certificate of another CA", certificates_.foreign_client, false},
                          {"a certificate of the client CA", certificates_.client, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TlsClientOptions options = trusting_the_ca();
        options.certificate = c.client.certificate;
        options.key = c.client.key;
        // With TLS 1.3 the client's handshake ends before the server has
        // judged its certificate: the refusal shows at the first read.
        TlsClient client(address_, 1234, options);
        client.send(peer_status_query());
        const Bytes reply = client.read_to_end();
        EXPECT_EQ(reply.size(), c.served ? PEER_REPLY : 0) << client.error();
    }
}

// The handshake and the request record share the request limit: a client
// slow to start its handshake and slow to send its request is dropped,
// though each delay alone is within the limit; one that never starts is
// dropped too.
TEST_F(TestServerTls, HandshakeSpendsTheRequestLimit) {
    start_tls(certificates_.address, {"--request-limit", "1"});
    {
        // Closed within a few seconds, long before the idle limit.
        platform::Socket silent = platform::create_stream_socket();
        ASSERT_EQ(platform::connect_socket(silent, to_address(address_), 1235), 0);
        std::uint8_t byte = 0;
        EXPECT_TRUE(platform::wait_readable(silent, 5000));
        EXPECT_EQ(platform::receive_some(silent, std::span(&byte, 1)), 0);
    }
    TlsClientOptions options = trusting_the_ca();
    options.pause_before_handshake_ms = 600;
    TlsClient late(address_, 1235, options);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    late.send(vxt_request(131));
    EXPECT_TRUE(late.read_to_end().empty());
}

// A client that speaks in the clear to a server that speaks TLS gets no VXT
// reply: at most a TLS alert.
TEST_F(TestServerTls, ClearClientsGetNoReply) {
    start_tls(certificates_.address);
    const Bytes reply = exchange_in_the_clear(1235, vxt_request(131));
    EXPECT_LT(reply.size(), VXT_RECORD);
    if (!reply.empty()) {
        EXPECT_EQ(reply[0], 0x15);  // an alert record
    }
}

// A certificate or key the server cannot use stops it before it listens;
// the TLS options come as a pair.
TEST_F(TestServerTls, CertificatesItCannotUseStopItAtOnce) {
    const std::string missing = dir_ / "certificates/missing.pem";
    struct Case {
        std::vector<std::string> options;
        int status;
        std::string error;
    };
    const Case cases[] = {
        {{"--tls-cert", certificates_.weak_key.certificate, "--tls-key",
          certificates_.weak_key.key},
         1,
         "testserver: cannot use the certificate " + certificates_.weak_key.certificate +
             ": ee key too small\n"},
        {{"--tls-cert", certificates_.address.certificate, "--tls-key", certificates_.name.key},
         1,
         "testserver: cannot use the key " + certificates_.name.key + ": key values mismatch\n"},
        {{"--tls-cert", missing, "--tls-key", certificates_.address.key},
         1,
         "testserver: cannot use the certificate " + missing + ": No such file or directory\n"},
        {{"--tls-cert", certificates_.address.certificate}, 2, ""},
        {{"--tls-client-ca", certificates_.client_ca}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0] + " " + c.options[1]);
        std::vector<std::string> arguments{"--address", address_, "--root", dir_ / "root"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProgramResult result = run_program("testserver", arguments);
        EXPECT_EQ(result.exit_status, c.status);
        if (c.status == 1) {
            EXPECT_EQ(result.err, c.error);
        } else {
            EXPECT_TRUE(result.err.starts_with("usage: testserver ")) << result.err;
        }
    }
}

// Each test certificate shows a client what it was made to show; the weak
// one, which the server refuses above, is the CA's with a 1024-bit key.
TEST_F(TestServerTls, TestCertificatesShowWhatTheyAreMadeFor) {
    struct Case {
        const char* what;
        CertificateFiles server;
        std::string expected_name;
        std::string ca;
        long verify_result;
    };
    const TestCertificates& made = certificates_;
    const Case cases[] = {
        {"address", made.address, address_, made.ca, X509_V_OK},
        {"name", made.name, TEST_SERVER_NAME, made.ca, X509_V_OK},
        {"address for the name", made.address, TEST_SERVER_NAME, made.ca,
         X509_V_ERR_HOSTNAME_MISMATCH},
        {"name for the address", made.name, address_, made.ca, X509_V_ERR_IP_ADDRESS_MISMATCH},
        {"expired", made.expired, address_, made.ca, X509_V_ERR_CERT_HAS_EXPIRED},
        {"not yet valid", made.not_yet_valid, TEST_SERVER_NAME, made.ca,
         X509_V_ERR_CERT_NOT_YET_VALID},
        {"other name", made.other_name, TEST_SERVER_NAME, made.ca, X509_V_ERR_HOSTNAME_MISMATCH},
        {"self-signed", made.self_signed, address_, made.ca,
         X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
        {"self-signed, trusted itself", made.self_signed, TEST_SERVER_NAME,
         made.self_signed.certificate, X509_V_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_tls(c.server);
        TlsClient client(address_, 1235, {c.ca, c.expected_name});
        ASSERT_TRUE(client.handshake_done()) << client.error();
        EXPECT_EQ(client.verify_result(), c.verify_result)
            << X509_verify_cert_error_string(client.verify_result());
    }

    const auto load = [](const std::string& path) {
        std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(path.c_str(), "r"), BIO_free);
        return std::unique_ptr<X509, decltype(&X509_free)>(
            PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr), X509_free);
    };
    const auto ca = load(made.ca);
    const auto weak = load(made.weak_key.certificate);
    ASSERT_TRUE(ca && weak);
    EXPECT_EQ(X509_check_issued(ca.get(), weak.get()), X509_V_OK);
    EXPECT_EQ(EVP_PKEY_get_bits(X509_get0_pubkey(weak.get())), 1024);
}

// A site's way: a real stunnel takes TLS and hands the clear bytes to the
// test server behind it, byte for byte.
TEST_F(TestServerTls, StunnelInFrontOfTheClearServer) {
    if (Stunnel::program().empty()) {
        GTEST_SKIP() << "stunnel is not installed (scripts/setup.sh installs stunnel4)";
    }
    const std::string back = second_test_address();
    BackgroundProgram server(
        "testserver", {"--address", back, "--root", dir_ / "root", "--inbox", dir_ / "inbox"},
        dir_ / "server.log");
    ASSERT_TRUE(server.wait_until_listening(back, 1235));
    const Stunnel stunnel(dir_.path(), address_, back, certificates_.address);
    ASSERT_TRUE(stunnel.listening()) << stunnel.log();

    TlsClient client(address_, 1235, trusting_the_ca());
    ASSERT_TRUE(client.handshake_done()) << client.error() << stunnel.log();
    EXPECT_EQ(client.verify_result(), X509_V_OK);
    ASSERT_TRUE(client.send(vxt_request(91, "docs/big.bin")));
    const Bytes reply = client.read_exact(VXT_RECORD);
    ASSERT_EQ(reply.size(), VXT_RECORD);
    EXPECT_EQ(reply[1318] | reply[1319] << 8, 0);
    EXPECT_TRUE(same_bytes(client.read_to_end(), as_bytes(content_)));
}

}  // namespace
}  // namespace testing_support
