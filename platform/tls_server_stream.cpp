// The server's TLS session as the layer of a stream, the same on every system.
#include <memory>
#include <utility>

#include "platform/stream.h"
#include "platform/tls_server.h"

namespace platform {
namespace {

// Passes a stream's sends, receives and closes on to the tls_* calls for the one session it owns,
// supplying the time limits they need. Sends and receives share a wait limit that may change
// between calls, while the limit for close_notify is fixed at construction.
class TlsServerLayer final : public StreamLayer {
  public:
    TlsServerLayer(TlsSession session, int wait_limit_ms, int close_limit_ms)
        : session_(std::move(session)),
          wait_limit_ms_(wait_limit_ms),
          close_limit_ms_(close_limit_ms) {}

    long send_some(std::span<const std::uint8_t> bytes) override {
        return tls_send_some(session_, bytes, wait_limit_ms_);
    }
    long receive_some(std::span<std::uint8_t> buffer) override {
        return tls_receive_some(session_, buffer, wait_limit_ms_);
    }
    bool pending() const override { return tls_pending(session_); }
    void set_wait_limit(int limit_ms) override { wait_limit_ms_ = limit_ms; }
    CloseResult close(Socket& socket) override {
        // close_notify travels over the socket, so it has to go out before close_orderly() ends
        // the connection beneath it.
        tls_close(session_, close_limit_ms_);
        return close_orderly(socket);
    }
    void end() override { tls_close(session_, close_limit_ms_); }

  private:
    TlsSession session_;
    int wait_limit_ms_;
    int close_limit_ms_;
};

}  // namespace

std::unique_ptr<StreamLayer> tls_server_layer(TlsSession session, int wait_limit_ms,
                                              int close_limit_ms) {
    return std::make_unique<TlsServerLayer>(std::move(session), wait_limit_ms, close_limit_ms);
}

}  // namespace platform
