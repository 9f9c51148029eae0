// Shared by the TLS sources of the platform layer (the clients' side and the
// test server's), and by nothing else. The socket is non-blocking under a
// session: every library call that must wait does so here, in poll(), within
// its deadline, so that a peer cannot hold a call past it by trickling a
// record a byte at a time; and every read of the socket looks at the
// deadline too, so that one cannot hold it by never stopping.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <optional>
#include <string>

namespace platform::detail {

using TlsClock = std::chrono::steady_clock;
// No deadline: wait as long as the peer takes, as a blocking socket would.
using TlsDeadline = std::optional<TlsClock::time_point>;

TlsDeadline tls_deadline_in(int limit_ms);

// Whole milliseconds left before deadline, 0 once it has passed.
int tls_left_ms(TlsClock::time_point deadline);

// The library's reason for the first failure queued on this thread (the
// cause; the later ones name the calls it went through), and an empty queue
// for the next.
std::string tls_library_reason();

// Makes descriptor non-blocking; false when it cannot be.
bool make_non_blocking(int descriptor);

enum class TlsCallEnd {
    done,       // the call succeeded: result holds its positive result
    closed,     // the peer sent close_notify (or closed, where that is allowed)
    failed,     // a fatal failure: ssl_error holds the library's class of it
    timed_out,  // the deadline passed while the call waited
};

struct TlsCall {
    TlsCallEnd end = TlsCallEnd::done;
    int result = 0;
    int ssl_error = SSL_ERROR_NONE;
};

// While it lives, a read of the session's socket after the deadline reads
// nothing and says it would wait: the call in progress then asks to wait, and
// the wait finds the deadline passed. The library reads on without asking to
// wait as long as bytes keep coming (messages it may skip, any number of
// them), so the wait alone would never see the deadline. No deadline: no
// bound.
class ReadDeadline {
  public:
    ReadDeadline(ssl_st* session, const TlsDeadline& deadline);
    ~ReadDeadline();
    ReadDeadline(const ReadDeadline&) = delete;
    ReadDeadline& operator=(const ReadDeadline&) = delete;

  private:
    bio_st* socket_bio_ = nullptr;
    TlsClock::time_point deadline_{};
};

enum class SocketWait { ready, timed_out, failed };

// Waits for what the library asked for (SSL_ERROR_WANT_READ or _WRITE), until
// the deadline. A failed wait leaves its reason in errno.
SocketWait wait_for_socket(ssl_st* session, int wanted, const TlsDeadline& deadline);

// Repeats call (one library operation returning the library's int result)
// until it is done, the peer closed, it failed, or the deadline passed.
template <typename Call>
TlsCall repeat_tls_call(ssl_st* session, Call call, const TlsDeadline& deadline) {
    const ReadDeadline bounded(session, deadline);
    for (;;) {
        TlsCall outcome;
        outcome.result = call();
        if (outcome.result > 0) {
            return outcome;
        }
        outcome.ssl_error = SSL_get_error(session, outcome.result);
        if (outcome.ssl_error == SSL_ERROR_ZERO_RETURN) {
            outcome.end = TlsCallEnd::closed;
            return outcome;
        }
        if (outcome.ssl_error != SSL_ERROR_WANT_READ && outcome.ssl_error != SSL_ERROR_WANT_WRITE) {
            outcome.end = TlsCallEnd::failed;
            return outcome;
        }
        switch (wait_for_socket(session, outcome.ssl_error, deadline)) {
            case SocketWait::ready:
                break;
            case SocketWait::timed_out:
                outcome.end = TlsCallEnd::timed_out;
                return outcome;
            case SocketWait::failed:
                // The socket's own failure, as the library reports one.
                outcome.end = TlsCallEnd::failed;
                outcome.ssl_error = SSL_ERROR_SYSCALL;
                return outcome;
        }
    }
}

}  // namespace platform::detail
