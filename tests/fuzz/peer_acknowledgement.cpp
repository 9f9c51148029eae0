// The acknowledgement of a file offer or a message: read whole or to the
// peer's end, never a byte of what follows.
#include <algorithm>
#include <cstdint>

#include "core/peer/exchange.h"
#include "core/peer/peer_records.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> answer(data, std::min(size, fuzz_support::ANSWER_LIMIT));
    fuzz_support::Answered answered = fuzz_support::answered_socket(answer);

    peer::PeerReply reply;
    std::fill(reply.bytes.begin(), reply.bytes.end(), std::uint8_t{0xA5});
    const long received = peer::read_acknowledgement(answered.connection, reply);
    const std::size_t expected = std::min(answer.size(), peer::PEER_ACK_SIZE);
    FUZZ_CHECK(received == static_cast<long>(expected));
    FUZZ_CHECK(std::equal(answer.begin(), answer.begin() + static_cast<long>(expected),
                          reply.bytes.begin()));
    // The rest of the head is zero; the record past the head is not touched.
    FUZZ_CHECK(std::all_of(reply.bytes.begin() + static_cast<long>(expected),
                           reply.bytes.begin() + peer::PEER_ACK_SIZE,
                           [](std::uint8_t b) { return b == 0; }));
    FUZZ_CHECK(std::all_of(reply.bytes.begin() + peer::PEER_ACK_SIZE, reply.bytes.end(),
                           [](std::uint8_t b) { return b == 0xA5; }));
    FUZZ_CHECK(fuzz_support::unread_bytes(answered.connection) == answer.size() - expected);
    return 0;
}
