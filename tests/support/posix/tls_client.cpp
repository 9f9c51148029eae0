/*
 * Connects a socket to a test server, runs a TLS handshake over it and keeps what the certificate
 * check found apart from whether the handshake succeeded. The constructor does all the setup, and
 * each early return leaves handshake_done_ false, which send and read_some test before they touch
 * the session. Both public reads go through read_some, which turns the library's outcomes into a
 * count, zero or -1. Library failures pass through note_failure, which keeps a reason in error_
 * and empties the error queue.
 */
#include "tests/support/posix/tls_client.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <array>
#include <chrono>
#include <thread>

#include "platform/full_io.h"
#include "platform/server_socket.h"

namespace testing_support {

namespace {

constexpr int QUIET_LIMIT_MS = 10000;

bool is_dotted(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos;
}

}  // namespace

void TlsClient::Free::operator()(ssl_ctx_st* context) const {
    SSL_CTX_free(context);
}

void TlsClient::Free::operator()(ssl_st* session) const {
    SSL_free(session);
}

TlsClient::TlsClient(const std::string& address, std::uint16_t port,
                     const TlsClientOptions& options)
    : socket_(platform::create_stream_socket()), context_(SSL_CTX_new(TLS_client_method())) {
    if (!context_ || platform::connect_socket(socket_, to_address(address), port) != 0) {
        error_ = "cannot connect";
        return;
    }
    platform::set_idle_limit(socket_, QUIET_LIMIT_MS);
    SSL_CTX_set_min_proto_version(context_.get(), TLS1_2_VERSION);
    // The certificate is loaded before its key because the library then checks that the two belong
    // together. The first step that fails ends the chain of conditions.
    if ((!options.ca.empty() &&
         SSL_CTX_load_verify_locations(context_.get(), options.ca.c_str(), nullptr) != 1) ||
        (!options.certificate.empty() &&
         (SSL_CTX_use_certificate_chain_file(context_.get(), options.certificate.c_str()) != 1 ||
          SSL_CTX_use_PrivateKey_file(context_.get(), options.key.c_str(), SSL_FILETYPE_PEM) !=
              1))) {
        note_failure();
        return;
    }
    session_.reset(SSL_new(context_.get()));
    if (!session_ || SSL_set_fd(session_.get(), static_cast<int>(socket_.descriptor())) != 1) {
        note_failure();
        return;
    }
    // Judged, not refused: the handshake goes on whatever the check finds.
    SSL_set_verify(session_.get(), SSL_VERIFY_NONE, nullptr);
    // The parameters belong to the session and are not freed here. A name set on them becomes part
    // of chain verification, so a mismatch shows in the verify result. Addresses and host names
    // are matched against different kinds of certificate entry, and only a host name may be sent
    // as SNI.
    X509_VERIFY_PARAM* check = SSL_get0_param(session_.get());
    if (is_dotted(options.expected_name)) {
        X509_VERIFY_PARAM_set1_ip_asc(check, options.expected_name.c_str());
    } else if (!options.expected_name.empty()) {
        SSL_set_tlsext_host_name(session_.get(), options.expected_name.c_str());
        X509_VERIFY_PARAM_set1_host(check, options.expected_name.c_str(), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(options.pause_before_handshake_ms));
    if (SSL_connect(session_.get()) != 1) {
        note_failure();
        return;
    }
    handshake_done_ = true;
    verify_result_ = SSL_get_verify_result(session_.get());
}

std::string TlsClient::protocol() const {
    return session_ ? SSL_get_version(session_.get()) : "";
}

// Takes the newest entry of the queue, then clears it, since SSL_get_error also looks at the queue
// and a stale entry could spoil a later result.
void TlsClient::note_failure() {
    const unsigned long code = ERR_peek_last_error();
    const char* reason = code == 0 ? nullptr : ERR_reason_error_string(code);
    error_ = reason != nullptr ? reason : "the connection failed";
    ERR_clear_error();
}

bool TlsClient::send(std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    if (!handshake_done_ ||
        SSL_write_ex(session_.get(), bytes.data(), bytes.size(), &written) != 1) {
        note_failure();
        return false;
    }
    return written == bytes.size();
}

long TlsClient::read_some(std::span<std::uint8_t> buffer) {
    std::size_t read = 0;
    if (!handshake_done_) {
        return -1;
    }
    if (SSL_read_ex(session_.get(), buffer.data(), buffer.size(), &read) == 1) {
        return static_cast<long>(read);
    }
    // SSL_read_ex reports failure as 0, so that is the value to pass on. Only a close_notify gives
    // 0 to the caller; a bare disconnect or a timeout gives -1.
    const int reason = SSL_get_error(session_.get(), 0);
    closed_with_notify_ = reason == SSL_ERROR_ZERO_RETURN;
    if (!closed_with_notify_) {
        note_failure();
    }
    return closed_with_notify_ ? 0 : -1;
}

Bytes TlsClient::read_exact(std::size_t count) {
    Bytes bytes(count);
    const platform::IoResult read = platform::move_all(
        [this](std::span<std::uint8_t> rest) { return read_some(rest); }, std::span(bytes));
    bytes.resize(read.count);
    return bytes;
}

Bytes TlsClient::read_to_end() {
    Bytes bytes;
    std::array<std::uint8_t, 16384> buffer{};
    // Stops at 0 and at -1 alike and keeps the bytes read so far; closed_with_notify() tells the
    // two endings apart.
    for (long step; (step = read_some(buffer)) > 0;) {
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + step);
    }
    return bytes;
}

}  // namespace testing_support
