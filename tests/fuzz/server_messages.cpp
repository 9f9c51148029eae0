// The records between vxt-server's processes as a broken or hostile process
// may send them: each kind read, and what is read written and read again to
// the same values.
#include <cstdint>
#include <span>

#include "servers/vxt-server/messages.h"
#include "tests/fuzz/fuzz_support.h"

// Hands the same bytes to six decoders in turn, each giving a value or nothing. No branch returns
// early, so a message one decoder refuses still reaches the others. Four kinds are encoded and
// decoded again to compare chosen fields; the verdict and the chunk are only checked for size.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vxt_server;
    const std::span<const std::uint8_t> message(data, size);
    if (const auto login = decode_login(message)) {
        const auto again = decode_login(encode(*login));
        // The second read is tested first, so its failure fails the check before anything is
        // dereferenced.
        FUZZ_CHECK(again && again->password == login->password && again->path == login->path &&
                   again->login_user == login->login_user &&
                   again->request.bytes == login->request.bytes);
    }
    if (const auto setup = decode_prelogin_setup(message)) {
        // Adding in 64 bits keeps two large sizes from wrapping: in 32 bits 0xFFFFFFFF + 2 would
        // be 1 and pass.
        FUZZ_CHECK(setup->certificate_size + std::uint64_t{setup->key_size} <= MAX_PAYLOAD);
        const auto again = decode_prelogin_setup(encode(*setup));
        FUZZ_CHECK(again && again->preauth_root == setup->preauth_root &&
                   again->limits.request_limit_ms == setup->limits.request_limit_ms);
    }
    if (const auto start = decode_session_start(message)) {
        FUZZ_CHECK(start->umask <= 0777 && start->limits.idle_limit_ms > 0);
        const auto again = decode_session_start(encode(*start));
        FUZZ_CHECK(again && again->root == start->root && again->max_upload == start->max_upload &&
                   again->may_upload == start->may_upload);
    }
    if (const auto verdict = decode_verdict(message)) {
        FUZZ_CHECK(verdict->report_size <= MAX_PAYLOAD);
    }
    if (const auto end = decode_session_end(message)) {
        const auto again = decode_session_end(encode(*end));
        FUZZ_CHECK(again && again->bytes == end->bytes && again->journal_line == end->journal_line);
    }
    if (const auto chunk = chunk_bytes(message)) {
        // Two bytes of the message lie outside the chunk, so the shortest message accepted has 3.
        FUZZ_CHECK(!chunk->empty() && chunk->size() + 2 == size);
    }
    return 0;
}
