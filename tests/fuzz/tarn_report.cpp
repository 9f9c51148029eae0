// The reply to vquery -r and the TARN report behind it (its size read as signed).
#include <algorithm>
#include <cstdint>

#include "commands/vquery/tarn_query.h"
#include "core/vxt/session.h"
#include "core/vxt/vxt_req.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::silence_standard_output();
    const std::span<const std::uint8_t> answer(data, std::min(size, fuzz_support::ANSWER_LIMIT));
    fuzz_support::Answered answered = fuzz_support::answered_socket(answer);

    vxt::VXT_REQ record;
    wire::set(record, vxt::field::command, vxt::SERVER_REQUEST);
    wire::set(record, vxt::field::remote_path, "vquery");
    // The request's own path is in the field before the call and the reply's bytes may replace it,
    // with or without a closing zero. The check below therefore allows the full width, but nothing
    // more.
    const std::uint16_t status = vquery::send_server_request(answered.connection, record);
    // The field is read as text whatever the reply put there.
    FUZZ_CHECK(wire::get(record, vxt::field::remote_path).size() < vxt::PATH_WIDTH + 1);
    if (status != vxt::RC_OK || answer.size() < vxt::VXT_REQ_SIZE) {
        return 0;
    }
    const std::size_t available = answer.size() - vxt::VXT_REQ_SIZE;
    const std::uint16_t result = vquery::print_server_report(answered.connection, record);
    // A report cut short by the peer's end still counts as success here, unlike the session
    // query's.
    FUZZ_CHECK(result == vxt::RC_OK);
    // A size with its top bit set turns negative: 0xFFFFFFFF reads as -1, so nothing is expected
    // and all that follows the record stays unread. The sign must be tested before the cast to
    // size_t, which would make it a huge count.
    const auto announced = static_cast<std::int32_t>(wire::get(record, vxt::field::data_size));
    const std::size_t expected =
        announced <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(announced), available);
    FUZZ_CHECK(fuzz_support::unread_bytes(answered.connection) == available - expected);
    return 0;
}
