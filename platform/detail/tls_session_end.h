// How a TLS client session ended, and what a call on it returns once it
// has, the same on every system. Shared by the systems' TLS client sources
// only: each one's session state is a SessionEnd with its library's parts.
#pragma once

#include <string>

#include "platform/detail/tls_close_order.h"
#include "platform/full_io.h"
#include "platform/tls_client.h"

namespace platform::detail {

struct SessionEnd : TlsState {
    // A receive that meets the end while reading on for more returns what
    // it has, and the next call meets the end.
    enum class End { open, closed, socket_failed, tls_failed };
    End end = End::open;
    int socket_error = 0;                   // with End::socket_failed
    TlsFailure failure = TlsFailure::none;  // with End::tls_failed
    std::string library_reason;             // the library's words, or the socket error's
};

// The session ended on TLS's own account.
void fail(SessionEnd& session, TlsFailure failure, std::string reason);
// The session ended on the socket's error, kept as the socket error it is.
void end_on_socket_error(SessionEnd& session, int error, std::string reason);

// What a call on a session that has ended returns: 0 after the peer's
// close, else -1 with the socket error recorded (or none, for a TLS failure).
long ended_result(const SessionEnd& session);

// The parts of the orderly close (close_in_order) that every session has
// alike; a system's steps add drain and send_close_notify.
struct SessionCloseSteps {
    SessionEnd& ended;
    bool open() const { return ended.end == SessionEnd::End::open; }
    bool peer_closed() const { return ended.end == SessionEnd::End::closed; }
    bool failed() const {
        return ended.end == SessionEnd::End::socket_failed ||
               ended.end == SessionEnd::End::tls_failed;
    }
    // A close that failed: the socket's error recorded for sock_errno(), or
    // none for a failure on TLS's own account (tls_failure() tells it).
    CloseResult failed_close(CloseResult result) const;
};

}  // namespace platform::detail
