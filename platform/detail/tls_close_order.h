// The order of an orderly close under TLS, the same on every system: what
// came already is read first (the peer's close among it means it took all
// it wanted, and a reset after it is no loss), then close_notify, the
// half-close, and a drain through the session until the peer's close.
// Shared by the systems' TLS client sources only.
#pragma once

#include <cstddef>

#include "platform/full_io.h"
#include "platform/socket.h"

namespace platform::detail {

enum class DrainEnd {
    peer_closed,  // the peer's close_notify, or its plain close
    quiet,        // nothing more came in time, or the drain reached its limit
    failed,       // the session or the socket failed: the session's end says how
};

// Steps gives the session's own parts:
//   bool open() const, bool peer_closed() const, bool failed() const
//   DrainEnd drain(std::size_t& drained, int milliseconds, bool wait)
//                                                 without waiting: what has come,
//                                                 and no longer than milliseconds
//                                                 for a peer that keeps sending
//   void send_close_notify()                      may end the session
//   CloseResult failed_close(CloseResult)         the session's failure, recorded
template <typename Steps>
CloseResult close_in_order(Steps& steps, Socket& socket) {
    CloseResult result;
    if (steps.open()) {
        steps.drain(result.drained, CLOSE_WAIT_MS, false);
    }
    const bool peer_closed_first = steps.peer_closed();
    if (steps.open()) {
        steps.send_close_notify();
    }
    if (steps.failed()) {
        result = steps.failed_close(result);
    } else if (shutdown_sending(socket) < 0) {
        // Our close_notify may have met a socket the peer closed just after
        // the first look: its own close, still unread, says it took
        // everything. (The drain leaves the shutdown's error recorded.)
        if (peer_closed_first ||
            steps.drain(result.drained, CLOSE_WAIT_MS, false) == DrainEnd::peer_closed) {
            result.end = CloseEnd::clean;
        } else {
            result.end = CloseEnd::failed;
            result.error = sock_errno();
        }
    } else if (peer_closed_first) {
        result.end = CloseEnd::clean;
    } else {
        switch (steps.drain(result.drained, CLOSE_WAIT_MS, true)) {
            case DrainEnd::peer_closed:
                result.end = CloseEnd::clean;
                break;
            case DrainEnd::quiet:
                result.end = CloseEnd::timed_out;
                break;
            case DrainEnd::failed:
                result = steps.failed_close(result);
                break;
        }
    }
    socket.close();
    return result;
}

}  // namespace platform::detail
