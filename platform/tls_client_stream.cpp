// The client's TLS session as the layer of a stream, the same on every system.
#include <memory>
#include <utility>

#include "platform/stream.h"
#include "platform/tls_client.h"

namespace platform {
namespace {

class TlsClientLayer final : public StreamLayer {
  public:
    explicit TlsClientLayer(TlsClientSession session) : session_(std::move(session)) {}

    const TlsClientSession& session() const { return session_; }

    long send_some(std::span<const std::uint8_t> bytes) override {
        return tls_client_send(session_, bytes);
    }
    // TLS hands out whole records, which seldom end where the buffer does:
    // the buffer is filled (or the stream ends first), so that a payload
    // comes in the same steps, with the same dots, as over a clear
    // connection that keeps up.
    long receive_some(std::span<std::uint8_t> buffer) override {
        const IoResult filled = move_all(
            [this](std::span<std::uint8_t> rest) { return tls_client_receive(session_, rest); },
            buffer);
        return filled.count > 0 ? static_cast<long>(filled.count) : filled.last;
    }
    // Every receive that waits waits on the socket itself.
    bool pending() const override { return false; }
    void set_wait_limit(int /*limit_ms*/) override {}
    CloseResult close(Socket& socket) override { return close_tls_client(session_, socket); }
    // A client's session ends in order or not at all: one that failed has
    // nothing left to say.
    void end() override {}

  private:
    TlsClientSession session_;
};

const TlsClientSession* session_of(const Stream& stream) {
    const auto* layer = dynamic_cast<const TlsClientLayer*>(stream.layer());
    return layer != nullptr ? &layer->session() : nullptr;
}

}  // namespace

std::unique_ptr<StreamLayer> tls_client_layer(TlsClientSession session) {
    return std::make_unique<TlsClientLayer>(std::move(session));
}

TlsFailure tls_failure(const Stream& stream) {
    const TlsClientSession* session = session_of(stream);
    return session != nullptr ? tls_failure(*session) : TlsFailure::none;
}

std::string tls_library_reason(const Stream& stream) {
    const TlsClientSession* session = session_of(stream);
    return session != nullptr ? tls_library_reason(*session) : std::string();
}

}  // namespace platform
