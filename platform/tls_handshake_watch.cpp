/*
 * Follows the unencrypted start of a server's TLS handshake from raw bytes, noting whether the
 * server speaks TLS, whether it asks for a certificate and which certificates it shows. Input may
 * be split anywhere: bytes gather as records, their handshake contents gather as messages, and an
 * incomplete tail waits in the watch for the next call. No record is unpacked until the first one
 * passes as TLS. Watching ends for good at a record of another kind or when too much would be
 * kept.
 */
#include "platform/tls_handshake_watch.h"

#include <optional>

namespace platform::detail {
namespace {

constexpr std::uint8_t CHANGE_CIPHER_SPEC = 20;
constexpr std::uint8_t ALERT = 21;
constexpr std::uint8_t HANDSHAKE = 22;
constexpr std::uint8_t APPLICATION_DATA = 23;
constexpr std::uint8_t FATAL = 2;
constexpr std::uint8_t CERTIFICATE = 11;
constexpr std::uint8_t CERTIFICATE_REQUEST = 13;
constexpr std::size_t RECORD_HEADER = 5;
constexpr std::size_t MESSAGE_HEADER = 4;
// More than any handshake flight: past it, nothing more is watched.
constexpr std::size_t KEPT_LIMIT = std::size_t{1024} * 1024;

// Big-endian: 00 01 02 gives 258. The callers make sure that three bytes are there.
std::size_t three_bytes(std::span<const std::uint8_t> bytes) {
    return std::size_t{bytes[0]} << 16 | std::size_t{bytes[1]} << 8 | bytes[2];
}

// The server's first record: TLS once it has come whole as a handshake
// record or an alert; not TLS as soon as a byte says otherwise.
FirstBytes judge_first(std::span<const std::uint8_t> bytes) {
    // Each byte is tested only once it has come, so an empty or short start stays unknown.
    if (!bytes.empty() && bytes[0] != HANDSHAKE && bytes[0] != ALERT) {
        return FirstBytes::not_tls;
    }
    if (bytes.size() >= 2 && bytes[1] != 3) {
        return FirstBytes::not_tls;
    }
    if (bytes.size() < RECORD_HEADER) {
        return FirstBytes::unknown;
    }
    // The length leaves out the header: 22 3 3 0 5 needs ten bytes in all.
    const std::size_t length = std::size_t{bytes[3]} << 8 | bytes[4];
    return bytes.size() >= RECORD_HEADER + length ? FirstBytes::tls : FirstBytes::unknown;
}

// The certificates of a TLS 1.2 Certificate message; none when it is malformed.
std::vector<std::vector<std::uint8_t>> certificate_list(std::span<const std::uint8_t> body) {
    std::vector<std::vector<std::uint8_t>> certificates;
    if (body.size() < 3 || three_bytes(body) != body.size() - 3) {
        return certificates;
    }
    std::span<const std::uint8_t> rest = body.subspan(3);
    while (rest.size() >= 3) {
        const std::size_t length = three_bytes(rest);
        // A zero length, or one past the end, voids the whole list and not just this entry.
        if (length == 0 || length > rest.size() - 3) {
            return {};
        }
        const std::span<const std::uint8_t> encoded = rest.subspan(3, length);
        certificates.emplace_back(encoded.begin(), encoded.end());
        rest = rest.subspan(3 + length);
    }
    return rest.empty() ? certificates : std::vector<std::vector<std::uint8_t>>{};
}

void read_messages(HandshakeWatch& watch) {
    std::size_t at = 0;
    const std::span<const std::uint8_t> bytes(watch.messages);
    while (bytes.size() - at >= MESSAGE_HEADER) {
        const std::size_t length = three_bytes(bytes.subspan(at + 1));
        if (bytes.size() - at - MESSAGE_HEADER < length) {
            break;
        }
        const std::span<const std::uint8_t> body = bytes.subspan(at + MESSAGE_HEADER, length);
        watch.spoke_tls = true;
        if (bytes[at] == CERTIFICATE_REQUEST) {
            watch.certificate_requested = true;
        } else if (bytes[at] == CERTIFICATE && watch.certificates.empty()) {
            // A malformed list leaves this empty, so a later message may still fill it.
            watch.certificates = certificate_list(body);
        }
        at += MESSAGE_HEADER + length;
    }
    // Erased only after the loop, since the spans above point into this vector. A partial message
    // stays for later records to complete.
    watch.messages.erase(watch.messages.begin(),
                         watch.messages.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

void watch_handshake(HandshakeWatch& watch, std::span<const std::uint8_t> arrived) {
    if (watch.done || watch.first == FirstBytes::not_tls) {
        return;
    }
    // Checked before storing, so the two buffers together never pass the limit.
    if (watch.records.size() + watch.messages.size() + arrived.size() > KEPT_LIMIT) {
        watch.done = true;
        return;
    }
    watch.records.insert(watch.records.end(), arrived.begin(), arrived.end());
    // While this is unknown the first record is incomplete, so the loop below consumes nothing and
    // the records still begin with the first byte.
    if (watch.first == FirstBytes::unknown) {
        watch.first = judge_first(watch.records);
        if (watch.first == FirstBytes::not_tls) {
            return;
        }
    }
    std::size_t at = 0;
    const std::span<const std::uint8_t> bytes(watch.records);
    while (!watch.done && bytes.size() - at >= RECORD_HEADER) {
        const std::size_t length = std::size_t{bytes[at + 3]} << 8 | bytes[at + 4];
        if (bytes.size() - at - RECORD_HEADER < length) {
            break;
        }
        const std::span<const std::uint8_t> fragment = bytes.subspan(at + RECORD_HEADER, length);
        switch (bytes[at]) {
            case HANDSHAKE:
                // A message may span records or share one, so the fragments are joined before
                // parsing.
                watch.messages.insert(watch.messages.end(), fragment.begin(), fragment.end());
                break;
            case ALERT:
                watch.spoke_tls = watch.spoke_tls || (!fragment.empty() && fragment[0] == FATAL);
                break;
            case CHANGE_CIPHER_SPEC:
            case APPLICATION_DATA:
            default:
                watch.done = true;  // what follows is encrypted
                break;
        }
        at += RECORD_HEADER + length;
    }
    watch.records.erase(watch.records.begin(),
                        watch.records.begin() + static_cast<std::ptrdiff_t>(at));
    // Runs even when done was just set, so messages that came before the encrypted part are still
    // read.
    read_messages(watch);
}

}  // namespace platform::detail
