/*
 * Prepares input for the fuzz targets and reports their broken invariants. An answer is sent in
 * full and its sending side shut before the code under test gets the other end of the pair, so one
 * thread is enough and reads come to an end. After that code has run, the bytes left on the same
 * connection are counted to show how far it read. A failure of the setup itself aborts without
 * naming an invariant.
 */
#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/files.h"
#include "platform/full_io.h"
#include "platform/server_socket.h"

namespace fuzz_support {

void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::abort();
}

void silence_standard_output() {
    // A function's static is initialised once, so stdout is reopened on the first input and not
    // again on later calls.
    static const bool silenced = std::freopen(platform::null_device_path(), "w", stdout) != nullptr;
    (void)silenced;
}

Answered answered_socket(std::span<const std::uint8_t> answer) {
    auto [near, far] = platform::connected_pair();
    if (!near.valid() || !far.valid()) {
        std::abort();
    }
    Answered pair{net::Connection(std::move(near)), std::move(far)};
    // Nobody reads while this sends, so an answer larger than the socket's buffer could block here
    // for good; the cut prevents that.
    const auto sent =
        platform::send_all(pair.peer, answer.first(std::min(answer.size(), ANSWER_LIMIT)));
    if (sent.end != platform::IoEnd::complete) {
        std::abort();
    }
    if (platform::shutdown_sending(pair.peer) != 0) {
        std::abort();
    }
    return pair;
}

std::size_t unread_bytes(net::Connection& connection) {
    std::uint8_t chunk[4096];
    std::size_t count = 0;
    for (;;) {
        const long received = connection.receive_some(chunk);
        // An error ends the count just as the peer's end does, so the caller sees only the bytes
        // that arrived before it.
        if (received <= 0) {
            return count;
        }
        count += static_cast<std::size_t>(received);
    }
}

std::vector<std::string> words(std::span<const std::uint8_t> data, std::size_t max_words) {
    // The list starts with one empty word, so callers can use the first without a check, even for
    // empty input. "a", two zero bytes and "b" give "a", "" and "b"; the zero that would start a
    // word too many ends the reading.
    std::vector<std::string> result(1);
    for (const std::uint8_t byte : data) {
        if (byte != 0) {
            result.back().push_back(static_cast<char>(byte));
        } else if (result.size() < max_words) {
            result.emplace_back();
        } else {
            break;
        }
    }
    return result;
}

}  // namespace fuzz_support
