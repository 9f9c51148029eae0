/*
 * Bounds TLS calls on a non-blocking socket by a deadline at two points. A callback on the
 * session's read BIO refuses reads once time is up, which the library reports as wanting to read.
 * The retry loop then calls the wait, which finds no time left and ends the call as timed out.
 */
#include "platform/posix/tls_detail.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <poll.h>

#include <cerrno>
#include <system_error>

namespace platform::detail {

TlsDeadline tls_deadline_in(int limit_ms) {
    return TlsClock::now() + std::chrono::milliseconds(limit_ms);
}

int tls_left_ms(TlsClock::time_point deadline) {
    // The cast truncates: 0.9 ms left becomes 0 and already counts as passed.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TlsClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::string tls_library_reason() {
    // Peeking takes the oldest entry; it must come before the clear, which empties the queue.
    const unsigned long code = ERR_peek_error();
    ERR_clear_error();
    if (code != 0 && ERR_SYSTEM_ERROR(code)) {
        return std::error_code(ERR_GET_REASON(code), std::generic_category()).message();
    }
    const char* reason = code == 0 ? nullptr : ERR_reason_error_string(code);
    return reason != nullptr ? reason : "the connection failed";
}

bool make_non_blocking(int descriptor) {
    const int flags = ::fcntl(descriptor, F_GETFL);
    return flags >= 0 && ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) >= 0;
}

namespace {

// Before each read: none once the deadline has passed, and the retry flag
// that makes the library ask to wait. Every other call goes through as is.
long read_within_deadline(BIO* bio, int operation, const char*, std::size_t, int, long, int result,
                          std::size_t*) {
    const auto* deadline = reinterpret_cast<const TlsClock::time_point*>(BIO_get_callback_arg(bio));
    // The library also calls back after a read, with BIO_CB_RETURN added to the operation, so that
    // call keeps its result.
    if (operation != BIO_CB_READ || deadline == nullptr || tls_left_ms(*deadline) > 0) {
        return result;
    }
    BIO_clear_retry_flags(bio);
    BIO_set_retry_read(bio);
    return -1;
}

}  // namespace

ReadDeadline::ReadDeadline(ssl_st* session, const TlsDeadline& deadline) {
    if (!deadline) {
        return;
    }
    deadline_ = *deadline;
    socket_bio_ = SSL_get_rbio(session);
    if (socket_bio_ != nullptr) {
        BIO_set_callback_ex(socket_bio_, read_within_deadline);
        // The BIO keeps a pointer into this object, so the destructor must detach it.
        BIO_set_callback_arg(socket_bio_, reinterpret_cast<char*>(&deadline_));
    }
}

ReadDeadline::~ReadDeadline() {
    if (socket_bio_ != nullptr) {
        BIO_set_callback_ex(socket_bio_, nullptr);
        BIO_set_callback_arg(socket_bio_, nullptr);
    }
}

SocketWait wait_for_socket(ssl_st* session, int wanted, const TlsDeadline& deadline) {
    const short events = wanted == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
    for (;;) {
        int left = -1;
        if (deadline) {
            // Recomputed each round so that signals cannot extend the wait: 500 ms interrupted
            // after 200 polls again for about 300.
            left = tls_left_ms(*deadline);
            if (left == 0) {
                return SocketWait::timed_out;
            }
        }
        pollfd entry{SSL_get_fd(session), events, 0};
        const int ready = ::poll(&entry, 1, left);
        // Errors and hang-ups also count as ready; the repeated library call then meets them.
        if (ready > 0) {
            return SocketWait::ready;
        }
        if (ready < 0 && errno != EINTR) {
            return SocketWait::failed;
        }
    }
}

}  // namespace platform::detail
