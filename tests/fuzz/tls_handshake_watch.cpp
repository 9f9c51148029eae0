// A server's first bytes as anyone at its address may send them: read whole
// and in pieces of every size the first byte picks, with the same findings
// either way.
#include <algorithm>
#include <cstdint>

#include "platform/tls_handshake_watch.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t step = std::size_t{data[0]} % 17 + 1;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);

    platform::detail::HandshakeWatch whole;
    platform::detail::watch_handshake(whole, bytes);
    platform::detail::HandshakeWatch pieces;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        platform::detail::watch_handshake(pieces,
                                          bytes.subspan(at, std::min(step, bytes.size() - at)));
    }
    FUZZ_CHECK(whole.first == pieces.first);
    FUZZ_CHECK(whole.spoke_tls == pieces.spoke_tls);
    FUZZ_CHECK(whole.certificate_requested == pieces.certificate_requested);
    FUZZ_CHECK(whole.certificates == pieces.certificates);
    for (const auto& certificate : whole.certificates) {
        FUZZ_CHECK(!certificate.empty() && certificate.size() < size);
    }
    // Whatever it says of the rest, bytes that are no record header say so.
    if (!bytes.empty() && bytes[0] != 21 && bytes[0] != 22) {
        FUZZ_CHECK(whole.first == platform::detail::FirstBytes::not_tls);
    }
    return 0;
}
