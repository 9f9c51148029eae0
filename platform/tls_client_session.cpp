// What the systems' TLS client sessions share: how a session ends, what a
// call returns once it has, and the failure it tells.
#include <utility>

#include "platform/detail/tls_session_end.h"
// After the platform's headers: the system's own define names they use.
#include "platform/detail/socket_system.h"

namespace platform {
namespace detail {

void fail(SessionEnd& session, TlsFailure failure, std::string reason) {
    session.end = SessionEnd::End::tls_failed;
    session.failure = failure;
    session.library_reason = std::move(reason);
}

void end_on_socket_error(SessionEnd& session, int error, std::string reason) {
    session.end = SessionEnd::End::socket_failed;
    session.socket_error = error;
    session.library_reason = std::move(reason);
}

long ended_result(const SessionEnd& session) {
    if (session.end == SessionEnd::End::closed) {
        note_error(0);
        return 0;
    }
    note_error(session.end == SessionEnd::End::socket_failed ? session.socket_error : 0);
    return -1;
}

CloseResult SessionCloseSteps::failed_close(CloseResult result) const {
    note_error(ended.end == SessionEnd::End::socket_failed ? ended.socket_error : 0);
    result.end = CloseEnd::failed;
    result.error = sock_errno();
    return result;
}

}  // namespace detail

TlsFailure tls_failure(const TlsClientSession& session) {
    const detail::SessionEnd* ended = session.state<detail::SessionEnd>();
    return ended != nullptr && ended->end == detail::SessionEnd::End::tls_failed ? ended->failure
                                                                                 : TlsFailure::none;
}

std::string tls_library_reason(const TlsClientSession& session) {
    const detail::SessionEnd* ended = session.state<detail::SessionEnd>();
    return ended != nullptr ? ended->library_reason : std::string();
}

}  // namespace platform
