// What the server's handshake shows while it is in the clear, read from its
// records on their way to the system's TLS provider, which does not say:
// whether its first bytes are TLS at all, whether it asks for a client
// certificate, and the certificates it sends (TLS 1.2 sends them in the
// clear; TLS 1.3 encrypts them, and they are checked after the handshake).
// Shared by the Windows TLS sources only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::windows {

enum class FirstBytes { unknown, tls, not_tls };

struct HandshakeWatch {
    FirstBytes first = FirstBytes::unknown;
    bool spoke_tls = false;  // a whole handshake message or a fatal alert came
    bool certificate_requested = false;
    // The Certificate message's certificates (DER), the server's own first;
    // empty until it has come whole.
    std::vector<std::vector<std::uint8_t>> certificates;

    // The records not yet read whole, and the handshake messages' bytes.
    std::vector<std::uint8_t> records;
    std::vector<std::uint8_t> messages;
    bool done = false;  // encrypted from here on, or too much to keep
};

// Reads what has just arrived from the server.
void watch_handshake(HandshakeWatch& watch, std::span<const std::uint8_t> arrived);

}  // namespace platform::windows
