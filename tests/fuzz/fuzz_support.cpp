/*
 * Gives fuzz targets a connection that already holds all its input, so one thread can play both
 * ends. sent_pair writes the bytes and ends the sending side before the near end is wrapped for
 * the code under test. The target then reads, and unread_bytes drains and counts the rest. A setup
 * step that fails aborts, so a target never runs on half an input.
 */
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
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
    // The static's initializer runs once, so calling this for every input reopens stdout only the
    // first time.
    static const bool silenced = std::freopen(platform::null_device_path(), "w", stdout) != nullptr;
    (void)silenced;
}

namespace {

// A connected pair whose far end has sent bytes (cut to ANSWER_LIMIT) and
// shut its sending side down.
platform::ConnectedPair sent_pair(std::span<const std::uint8_t> bytes) {
    platform::ConnectedPair pair = platform::connected_pair();
    if (!pair.near_end.valid() || !pair.far_end.valid()) {
        std::abort();
    }
    const auto sent =
        platform::send_all(pair.far_end, bytes.first(std::min(bytes.size(), ANSWER_LIMIT)));
    if (sent.end != platform::IoEnd::complete) {
        std::abort();
    }
    // Without this, a reader that wants more than was sent would wait forever instead of meeting
    // the end of the stream.
    if (platform::shutdown_sending(pair.far_end) != 0) {
        std::abort();
    }
    return pair;
}

template <typename Receive>
std::size_t count_unread(Receive receive) {
    std::uint8_t chunk[4096];
    std::size_t count = 0;
    for (;;) {
        const long received = receive(std::span(chunk));
        // A failed read ends the count just as the peer's end does.
        if (received <= 0) {
            return count;
        }
        count += static_cast<std::size_t>(received);
    }
}

}  // namespace

Answered answered_socket(std::span<const std::uint8_t> answer) {
    platform::ConnectedPair pair = sent_pair(answer);
    return {net::Connection(std::move(pair.near_end)), std::move(pair.far_end)};
}

Requested requested_socket(std::span<const std::uint8_t> request) {
    platform::ConnectedPair pair = sent_pair(request);
    server::Opened opened = server::open_connection(server::Limits{}, platform::TlsServerContext{},
                                                    std::move(pair.near_end));
    if (!opened.connection) {
        std::abort();
    }
    return {std::move(*opened.connection), std::move(pair.far_end)};
}

std::size_t unread_bytes(net::Connection& connection) {
    return count_unread(
        [&connection](std::span<std::uint8_t> chunk) { return connection.receive_some(chunk); });
}

std::size_t unread_bytes(server::ClientConnection& connection) {
    return count_unread([&connection](std::span<std::uint8_t> chunk) {
        return server::receive_some(connection, chunk);
    });
}

std::vector<std::string> words(std::span<const std::uint8_t> data, std::size_t max_words) {
    // Starts with one word, so empty input gives one empty word. The bytes a, 0, 0, b give "a",
    // "", "b" with max_words 3, but "a", "" with 2, where the second zero ends the scan.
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
