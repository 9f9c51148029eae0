/*
 * Checks the platform's transfer calls from the inside out. The bare loop, move_all, is driven
 * first by lambdas in place of system calls; send_all, receive_exact and send_file_range then run
 * over connected socket pairs, and opening source files and closing a socket in order come last.
 * Numbered content makes a lost, repeated or misplaced byte show up in a comparison. Where data
 * crosses a socket, a second thread or a scripted server plays the other end, and closing the
 * sending end is what tells the receiver that nothing more will come.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/full_io.h"
#include "platform/server_socket.h"
#include "tests/support/scripted_server.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"

namespace testing_support {
namespace {

// The i / 256 term shifts each block of 256 by one, so byte 0 is 0 but byte 256 is 1 (1792 + 1,
// cut to eight bits). A slip by a whole block is therefore visible; the pattern repeats only after
// 65536 bytes.
Bytes numbered_bytes(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    }
    return bytes;
}

// Every short count a system may give: each loop must carry the remainder on.
TEST(MoveAll, ShortOperationsMoveEverythingInOrder) {
    const Bytes source = numbered_bytes(1000);
    // 1000 leaves a remainder of 1 when divided by 3, 333 and 999, so in those rounds the last
    // call is offered a single byte, less than it could take.
    for (const std::size_t most :
         {std::size_t{1}, std::size_t{3}, std::size_t{333}, std::size_t{999}}) {
        SCOPED_TRACE(most);
        Bytes sink;
        const platform::IoResult sent = platform::move_all(
            [&](std::span<const std::uint8_t> rest) {
                // The lambda takes from the front of what it is offered, so the sink matches the
                // source only if each offer begins where the previous one stopped.
                const std::size_t count = std::min(most, rest.size());
                sink.insert(sink.end(), rest.begin(), rest.begin() + static_cast<long>(count));
                return static_cast<long>(count);
            },
            std::span<const std::uint8_t>(source));
        EXPECT_EQ(sent.end, platform::IoEnd::complete);
        EXPECT_EQ(sent.count, source.size());
        EXPECT_TRUE(sink == source);

        Bytes received(source.size(), 0);
        // The lambda keeps its own place in the source, as a stream would, while the loop under
        // test decides where each piece lands.
        std::size_t served = 0;
        const platform::IoResult got = platform::move_all(
            [&](std::span<std::uint8_t> rest) {
                const std::size_t count = std::min(most, rest.size());
                std::copy_n(source.begin() + static_cast<long>(served), count, rest.begin());
                served += count;
                return static_cast<long>(count);
            },
            std::span<std::uint8_t>(received));
        EXPECT_EQ(got.end, platform::IoEnd::complete);
        EXPECT_EQ(got.count, source.size());
        EXPECT_TRUE(received == source);
    }
}

TEST(MoveAll, StopsAtACloseOrAFailureAndSaysHowFarItGot) {
    Bytes buffer(100);
    struct Case {
        long final_result;
        platform::IoEnd end;
    };
    for (const Case& c : {Case{0, platform::IoEnd::closed}, Case{-1, platform::IoEnd::failed}}) {
        int calls = 0;
        const platform::IoResult result = platform::move_all(
            [&](std::span<std::uint8_t>) { return ++calls <= 2 ? 30L : c.final_result; },
            std::span<std::uint8_t>(buffer));
        EXPECT_EQ(result.end, c.end);
        EXPECT_EQ(result.count, 60u);
        EXPECT_EQ(result.last, c.final_result);
    }
    // An operation that claims more than it was offered moves no more than that.
    const platform::IoResult greedy = platform::move_all(
        [](std::span<std::uint8_t>) { return 1000L; }, std::span<std::uint8_t>(buffer));
    EXPECT_EQ(greedy.count, buffer.size());
}

// A connected pair with small buffers, so that sends and receives come short.
struct SocketPair {
    // The expectation is a non-fatal one because a constructor cannot use the ASSERT macros, which
    // return from the function.
    SocketPair() {
        auto [first, second] = platform::connected_pair();
        EXPECT_TRUE(first.valid() && second.valid());
        for (const platform::Socket* end : {&first, &second}) {
            platform::set_buffer_sizes(*end, 4096);
        }
        near = std::move(first);
        far = std::move(second);
    }
    platform::Socket near;
    platform::Socket far;
};

TEST(FullIo, SendAllAndReceiveExactOverSmallSocketBuffers) {
    SocketPair pair;
    const Bytes source = numbered_bytes(1 << 20);
    // A megabyte is far more than the small buffers hold, so sending blocks until the other end
    // reads; on one thread the test would never finish.
    std::thread sender([&] {
        EXPECT_EQ(platform::send_all(pair.near, source).end, platform::IoEnd::complete);
        pair.near.close();
    });
    // Ten bytes more than will arrive are asked for, so the receive can end only through the
    // sender's close, and must report closed together with the true count.
    Bytes received(source.size() + 10);
    const platform::IoResult got = platform::receive_exact(pair.far, received);
    sender.join();
    EXPECT_EQ(got.end, platform::IoEnd::closed);
    EXPECT_EQ(got.count, source.size());
    received.resize(got.count);
    EXPECT_TRUE(received == source);
}

TEST(FullIo, FileRangesGoOutWholeAndAShortFileSaysSo) {
    TempDir dir;
    const Bytes content = numbered_bytes(200'000);
    dir.write("f", std::string(content.begin(), content.end()));
    const platform::SourceFile source = platform::open_source(dir / "f");
    ASSERT_TRUE(source.fd.valid());
    EXPECT_EQ(source.size, content.size());

    struct Case {
        std::uint64_t offset;
        std::size_t count;
        std::size_t sent;
        platform::StreamEnd end;
    };
    // The last range starts at 190,000 of 200,000 bytes and asks for 30,000, so 10,000 go out
    // before the source ends. The first is larger than the 30,000-byte buffer used below.
    const Case cases[] = {
        {0, 200'000, 200'000, platform::StreamEnd::complete},
        {70'000, 30'000, 30'000, platform::StreamEnd::complete},
        {190'000, 30'000, 10'000, platform::StreamEnd::source_ended},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        SocketPair pair;
        Bytes received;
        std::thread reader([&] {
            // Room for one byte beyond the request lets a surplus byte show, and keeps the reader
            // going until the close.
            Bytes all(c.count + 1);
            const platform::IoResult got = platform::receive_exact(pair.far, all);
            received.assign(all.begin(), all.begin() + static_cast<long>(got.count));
        });
        Bytes buffer(30000);
        const platform::StreamResult result =
            platform::send_file_range(pair.near, source, c.offset, c.count, buffer);
        // This must come before the join: the reader is still waiting for its extra byte, and only
        // the close releases it.
        pair.near.close();
        reader.join();
        EXPECT_EQ(result.end, c.end);
        EXPECT_EQ(result.sent, c.sent);
        EXPECT_TRUE(received == Bytes(content.begin() + static_cast<long>(c.offset),
                                      content.begin() + static_cast<long>(c.offset + c.sent)));
    }
    // Offsets count from 0, so 199,999 is the last byte and 200,000 is already past the end.
    EXPECT_TRUE(platform::has_byte_at(source, 199'999));
    EXPECT_FALSE(platform::has_byte_at(source, 200'000));
}

TEST(SourceFile, OnlyRegularFilesStayOpen) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "d");
    struct Case {
        std::string path;
        platform::FileKind kind;
        bool open;
    };
    // The kind is reported even where the descriptor is not kept, so a caller can tell a directory
    // from a missing path.
    const Case cases[] = {
        {"/dev/null", platform::FileKind::other, false},
        {dir / "d", platform::FileKind::directory, false},
        {dir / "missing", platform::FileKind::unknown, false},
        {"/proc/self/status", platform::FileKind::regular, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const platform::SourceFile source = platform::open_source(c.path);
        EXPECT_EQ(source.kind, c.kind);
        EXPECT_EQ(source.fd.valid(), c.open);
    }
}

// close_orderly against a loopback peer that closes, keeps sending, or resets.
TEST(CloseOrderly, TellsACleanEndFromAResetAndGivesUpOnAChatterbox) {
    const std::string address = test_address();
    // The drained field is the number of bytes the close is expected to read and discard while it
    // waits for the peer's end.
    struct Case {
        std::string name;
        Script peer;
        platform::CloseEnd end;
        std::size_t drained;
    };
    const Case cases[] = {
        {"closes after reading", [](Connection& c) { c.read_to_end(); }, platform::CloseEnd::clean,
         0},
        {"sends a little more, then reads",
         [](Connection& c) {
             c.send(Bytes(700, 'x'));
             c.read_to_end();
         },
         platform::CloseEnd::clean, 700},
        {"sends more than the drain takes, then reads",
         [](Connection& c) {
             // With 1000 bytes beyond the limit, draining has to stop exactly at the limit and
             // report timed_out, although the peer is still there.
             c.send(Bytes(platform::CLOSE_DRAIN_LIMIT + 1000, 'x'));
             c.read_to_end();
         },
         platform::CloseEnd::timed_out, platform::CLOSE_DRAIN_LIMIT},
        {"resets",
         [](Connection& c) {
             // Reading the five bytes first holds the reset back until the test's own send has got
             // through.
             c.read_exact(5);
             c.reset();
         },
         platform::CloseEnd::failed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.end == platform::CloseEnd::failed && !RESETS_SHOW) {
            continue;
        }
        ScriptedServer server(address, 1234, {c.peer});
        ASSERT_TRUE(server.listening());
        platform::Socket socket = platform::create_stream_socket();
        ASSERT_EQ(platform::connect_socket(socket, to_address(address), 1234), 0);
        ASSERT_EQ(platform::send_all(socket, Bytes(5, 'r')).end, platform::IoEnd::complete);
        // Gives the peer's bytes or its reset time to arrive before the close begins.
        pause_briefly();
        const platform::CloseResult closed = platform::close_orderly(socket);
        EXPECT_EQ(closed.end, c.end);
        EXPECT_EQ(closed.drained, c.drained);
        // An error number belongs to the failed end alone; giving up on a peer that keeps sending
        // leaves it at 0.
        EXPECT_EQ(closed.error != 0, c.end == platform::CloseEnd::failed);
        EXPECT_FALSE(socket.valid());
        server.finish();
    }
    // A socket that was never opened has nothing to drain, and closing it counts as clean.
    platform::Socket never_opened;
    EXPECT_EQ(platform::close_orderly(never_opened).end, platform::CloseEnd::clean);
}

}  // namespace
}  // namespace testing_support
