// The reply to a session query and the report behind it, as vxtquery reads them.
#include <algorithm>
#include <cstdint>

#include "commands/vxtquery/session_query.h"
#include "core/vxt/session.h"
#include "core/vxt/vxt_req.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::silence_standard_output();
    const std::span<const std::uint8_t> answer(data, std::min(size, fuzz_support::ANSWER_LIMIT));
    fuzz_support::Answered answered = fuzz_support::answered_socket(answer);

    vxt::VXT_REQ record;
    wire::set(record, vxt::field::command, vxt::SESSION_QUERY_REQUEST);
    const std::uint16_t status = vxt::vxt_send_request(answered.connection, record);
    // A refused query has no report to check. The size is tested as well, because the subtraction
    // below would wrap around for an answer shorter than one record.
    if (status != vxt::RC_OK || answer.size() < vxt::VXT_REQ_SIZE) {
        return 0;
    }
    const std::size_t available = answer.size() - vxt::VXT_REQ_SIZE;
    const std::uint16_t result = vxtquery::receive_report(answered.connection, record);
    // The reply has overwritten the request in record, so data_size is the server's claim. If it
    // announces 100 bytes and 60 follow, 60 are expected and the result must not be RC_OK.
    const std::size_t expected =
        std::min<std::size_t>(wire::get(record, vxt::field::data_size), available);
    FUZZ_CHECK((result == vxt::RC_OK) == (expected == wire::get(record, vxt::field::data_size)));
    // Bytes beyond the announced size must stay on the connection.
    FUZZ_CHECK(fuzz_support::unread_bytes(answered.connection) == available - expected);
    return 0;
}
