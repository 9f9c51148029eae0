#include "tests/fuzz/fuzz_support.h"

#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>

#include "platform/full_io.h"

namespace fuzz_support {

void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::abort();
}

void silence_standard_output() {
    static const bool silenced = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)silenced;
}

Answered answered_socket(std::span<const std::uint8_t> answer) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
        std::abort();
    }
    Answered pair{platform::Socket(ends[0]), platform::Socket(ends[1])};
    const auto sent =
        platform::send_all(pair.peer, answer.first(std::min(answer.size(), ANSWER_LIMIT)));
    if (sent.end != platform::IoEnd::complete) {
        std::abort();
    }
    ::shutdown(pair.peer.descriptor(), SHUT_WR);
    return pair;
}

std::size_t unread_bytes(const platform::Socket& socket) {
    std::uint8_t chunk[4096];
    std::size_t count = 0;
    for (;;) {
        const long received = platform::receive_some(socket, chunk);
        if (received <= 0) {
            return count;
        }
        count += static_cast<std::size_t>(received);
    }
}

std::vector<std::string> words(std::span<const std::uint8_t> data, std::size_t max_words) {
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
