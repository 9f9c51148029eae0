// The VXT reply and the file that follows it, as the download receives them
// (into memory here): exactly the announced bytes, never one more.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "commands/vxtcopy/download.h"
#include "core/vxt/session.h"
#include "core/vxt/vxt_req.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::silence_standard_output();
    const std::span<const std::uint8_t> answer(data, std::min(size, fuzz_support::ANSWER_LIMIT));
    fuzz_support::Answered answered = fuzz_support::answered_socket(answer);

    vxt::VXT_REQ record;
    wire::set(record, vxt::field::command, vxt::DOWNLOAD_REQUEST);
    const std::uint16_t status = vxt::vxt_send_request(answered.connection, record);
    // An answer shorter than a record must fail as a receive error, with everything that did
    // arrive already taken off the connection.
    if (answer.size() < vxt::VXT_REQ_SIZE) {
        FUZZ_CHECK(status == vxt::RC_RECEIVE_FAILED);
        FUZZ_CHECK(fuzz_support::unread_bytes(answered.connection) == 0);
        return 0;
    }
    // The reply replaces the whole request record, byte for byte, whatever status it carries.
    FUZZ_CHECK(std::equal(record.bytes.begin(), record.bytes.end(), answer.begin()));
    const std::span<const std::uint8_t> payload = answer.subspan(vxt::VXT_REQ_SIZE);
    // When the server refuses, the payload must not be touched, even if bytes follow the record.
    if (status != vxt::RC_OK) {
        FUZZ_CHECK(fuzz_support::unread_bytes(answered.connection) == payload.size());
        return 0;
    }
    std::vector<std::uint8_t> file;
    const std::uint16_t result =
        vxt::receive_payload(answered.connection, record, vxtcopy::DOWNLOAD_PAYLOAD,
                             [&file](std::span<const std::uint8_t> chunk) {
                                 // The sink gathers the chunks in order and always reports
                                 // success, so any failure below comes from the receiving side and
                                 // not from writing.
                                 file.insert(file.end(), chunk.begin(), chunk.end());
                                 return vxt::RC_OK;
                             });
    // The smaller of what was announced and what was sent: 10 announced with 4 sent gives 4 and an
    // error, while 4 announced with 10 sent gives 4, RC_OK and 6 unread.
    const std::size_t expected =
        std::min<std::size_t>(wire::get(record, vxt::field::data_size), payload.size());
    FUZZ_CHECK(file.size() == expected);
    // The size check above must come first, as it keeps this comparison within the payload.
    FUZZ_CHECK(std::equal(file.begin(), file.end(), payload.begin()));
    FUZZ_CHECK((result == vxt::RC_OK) == (expected == wire::get(record, vxt::field::data_size)));
    FUZZ_CHECK(fuzz_support::unread_bytes(answered.connection) == payload.size() - expected);
    return 0;
}
