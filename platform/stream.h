// One connection's byte stream: a connected socket and, when the connection
// speaks TLS, a session over it. Whoever holds the stream sends, receives,
// streams a file and closes in order without asking which.
//
// Error convention: a call that fails on the socket records it for
// sock_errno(); one that fails on the layer's own account leaves sock_errno()
// at 0, and the layer's header says how to ask it why (tls_client.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "platform/full_io.h"
#include "platform/socket.h"
#include "platform/source_file.h"

namespace platform {

// What stands between the holder of a stream and its socket: a TLS session.
class StreamLayer {
  public:
    StreamLayer() = default;
    virtual ~StreamLayer() = default;
    StreamLayer(const StreamLayer&) = delete;
    StreamLayer& operator=(const StreamLayer&) = delete;

    // One send: the count sent, 0 when the peer has closed, -1 on failure.
    virtual long send_some(std::span<const std::uint8_t> bytes) = 0;
    // One receive: the count received, 0 when the peer has closed, -1 on
    // failure.
    virtual long receive_some(std::span<std::uint8_t> buffer) = 0;
    // True when bytes have come that a receive takes without waiting on the
    // socket.
    virtual bool pending() const = 0;
    // How long one send or receive may wait, where the layer waits by itself.
    virtual void set_wait_limit(int limit_ms) = 0;
    // The orderly close (see Stream::close); closes the socket.
    virtual CloseResult close(Socket& socket) = 0;
    // What the layer says at once before the socket closes (see Stream::end).
    virtual void end() = 0;
};

class Stream {
  public:
    Stream() = default;
    explicit Stream(Socket socket) : socket_(std::move(socket)) {}
    Stream(Stream&&) noexcept = default;
    // The layer held goes before its socket.
    Stream& operator=(Stream&& other) noexcept;
    // The layer is the stream's from now on; it goes before the socket.
    void set_layer(std::unique_ptr<StreamLayer> layer) { layer_ = std::move(layer); }

    bool valid() const { return socket_.valid(); }
    const Socket& socket() const { return socket_; }
    const StreamLayer* layer() const { return layer_.get(); }

    // One send operation (see StreamLayer::send_some).
    [[nodiscard]] long send_some(std::span<const std::uint8_t> bytes);
    // One receive operation (see StreamLayer::receive_some).
    [[nodiscard]] long receive_some(std::span<std::uint8_t> buffer);
    // True when a receive takes bytes that have come without waiting on the
    // socket; never in the clear, where the socket itself tells.
    bool pending() const;
    // How long one send or receive of a layer that waits by itself may
    // wait; the socket's own limit is its owner's to set.
    void set_wait_limit(int limit_ms);

    // Sends count bytes of the file from offset: in the clear as
    // platform::send_file_range does; through a layer in steps of the
    // buffer, read from the file and sent from there.
    [[nodiscard]] StreamResult send_file_range(const SourceFile& source, std::uint64_t offset,
                                               std::size_t count, std::span<std::uint8_t> buffer);

    // Ends the sending side, drains what the peer still sends until it
    // closes, and closes (see close_orderly and close_tls_client). The
    // layer stays until end(), to be asked why a close failed.
    CloseResult close();
    // Closes at once, without waiting for the peer: a layer over a socket
    // still open says what it can say without waiting long (TLS's
    // close_notify), and nothing is drained. Then the layer goes.
    void end();

  private:
    Socket socket_;
    std::unique_ptr<StreamLayer> layer_;  // declared after the socket: destroyed before it
};

}  // namespace platform
