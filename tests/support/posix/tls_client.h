// A small TLS client for the tests, on OpenSSL: it connects, makes the
// handshake and tells what the server's certificate proved, so that a test
// can see what a server offers while the programs have no TLS.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/server_socket.h"
#include "platform/socket.h"
#include "tests/support/scripted_server.h"

struct ssl_ctx_st;
struct ssl_st;

namespace testing_support {

struct TlsClientOptions {
    std::string ca{};             // trust anchors (PEM); empty: none, so no chain holds
    std::string expected_name{};  // a dotted address or a DNS name the certificate must carry
    std::string certificate{};    // a client certificate (PEM), or none
    std::string key{};
    int pause_before_handshake_ms = 0;  // after the connect: a client slow to begin
};

class TlsClient {
  public:
    // Connects to address:port and makes the handshake. The certificate is
    // judged but never refused, so that verify_result() tells what it found.
    TlsClient(const std::string& address, std::uint16_t port, const TlsClientOptions& options);

    bool handshake_done() const { return handshake_done_; }
    // X509_V_OK when chain, validity and name all hold; else the first fault.
    long verify_result() const { return verify_result_; }
    // The library's reason for the last failure, empty when none.
    const std::string& error() const { return error_; }
    std::string protocol() const;

    bool send(std::span<const std::uint8_t> bytes);
    // Reads exactly count bytes, or fewer when the server closes, fails or
    // goes quiet for ten seconds.
    Bytes read_exact(std::size_t count);
    Bytes read_to_end();
    // The last read ended with the server's close_notify.
    bool closed_with_notify() const { return closed_with_notify_; }
    // Closes with a reset, without close_notify: a client that vanishes.
    void reset() { platform::reset_connection(socket_); }

  private:
    struct Free {
        void operator()(ssl_ctx_st* context) const;
        void operator()(ssl_st* session) const;
    };
    long read_some(std::span<std::uint8_t> buffer);
    void note_failure();

    platform::Socket socket_;  // outlives the session, which uses its descriptor
    std::unique_ptr<ssl_ctx_st, Free> context_;
    std::unique_ptr<ssl_st, Free> session_;
    bool handshake_done_ = false;
    long verify_result_ = -1;
    std::string error_;
    bool closed_with_notify_ = false;
};

}  // namespace testing_support
