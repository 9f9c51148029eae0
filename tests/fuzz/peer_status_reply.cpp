// The V status reply: read whole or to the peer's end, its report never
// taken past the field.
#include <algorithm>
#include <cstdint>

#include "core/peer/exchange.h"
#include "core/peer/peer_records.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Cut to the same limit as answered_socket uses, so that answer.size() is the number of bytes
    // really sent.
    const std::span<const std::uint8_t> answer(data, std::min(size, fuzz_support::ANSWER_LIMIT));
    fuzz_support::Answered answered = fuzz_support::answered_socket(answer);

    peer::PeerReply reply;
    const platform::IoResult result = peer::read_status_reply(answered.connection, reply);
    const std::size_t expected = std::min(answer.size(), peer::PEER_REPLY_SIZE);
    FUZZ_CHECK(result.count == expected);
    // Complete must mean a full record; an answer that stops short is an early end, and not a
    // failure either.
    FUZZ_CHECK((result.end == platform::IoEnd::complete) == (expected == peer::PEER_REPLY_SIZE));
    FUZZ_CHECK(result.end != platform::IoEnd::failed);
    // Too short to reach the status byte, so the reply must say that none was received.
    if (expected < peer::reply::status.field.offset + 1) {
        FUZZ_CHECK(wire::get(reply, peer::reply::status) == peer::STATUS_NOT_RECEIVED);
    }
    const std::string_view report = wire::get(reply, peer::reply::report);
    FUZZ_CHECK(report.size() <= peer::REPORT_WIDTH);
    FUZZ_CHECK(report.find('\0') == std::string_view::npos);
    // Bytes beyond the record must still be waiting: an answer 10 bytes longer leaves exactly 10.
    FUZZ_CHECK(fuzz_support::unread_bytes(answered.connection) == answer.size() - expected);
    return 0;
}
