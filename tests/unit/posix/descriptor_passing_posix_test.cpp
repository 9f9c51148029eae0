// Messages with descriptors between processes: what is passed across a
// fork, and what a receive refuses, leaving no descriptor open.
#include "platform/descriptor_passing.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

namespace {

using platform::LocalKind;
using platform::ReceiveEnd;

// Counts this process's open descriptors by listing /proc/self/fd, which Linux provides. Equal
// counts before and after a receive show that no descriptor leaked, without having to know which
// numbers the receive was given.
int open_descriptor_count() {
    int count = 0;
    DIR* listing = ::opendir("/proc/self/fd");
    while (const dirent* entry = ::readdir(listing)) {
        // Names starting with a dot are "." and ".."; every other entry is a descriptor number.
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    ::closedir(listing);
    return count - 1;  // the listing's own
}

// Gives a view of the text, not a copy, so the characters must outlive the span. String literals
// do, and so does a named string that lives through the send.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(DescriptorPassing, APipeHandedFromAForkedChildIsReadHere) {
    platform::LocalPair pair = platform::local_pair(LocalKind::packets);
    ASSERT_TRUE(pair.near_end.valid());
    const pid_t pid = ::fork();
    // The child leaves through _exit, so it runs none of the test program's exit handlers. Its
    // status tells the parent what happened: 0 for sent, 1 for a refused send, 2 for a pipe that
    // could not be made or filled.
    if (pid == 0) {
        pair.near_end.close();
        int ends[2];
        // Sixteen bytes are the text without its terminating NUL. They fit in the pipe's own
        // buffer, so the write does not wait for a reader.
        if (::pipe(ends) != 0 || ::write(ends[1], "through the pipe", 16) != 16) {
            ::_exit(2);
        }
        ::close(ends[1]);
        const int fds[] = {ends[0]};
        const bool sent = platform::send_message(pair.far_end, bytes_of("take this"), fds);
        ::_exit(sent ? 0 : 1);
    }
    // The fork left a copy of the far end in this process too. While that copy stayed open, the
    // last receive below could not see the child's end close.
    pair.far_end.close();
    std::array<std::uint8_t, 64> buffer{};
    const platform::ReceivedMessage message =
        platform::receive_message(pair.near_end, buffer, 1, 5000);
    ASSERT_EQ(message.end, ReceiveEnd::message);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + message.size), "take this");
    ASSERT_EQ(message.fds.size(), 1u);
    // Close-on-exec belongs to a descriptor and does not travel with it. The child's plain pipe()
    // never set it, so the flag seen here has to come from the receiving side.
    EXPECT_EQ(::fcntl(message.fds[0].get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    // Zeroed so that the 16 bytes read, which carry no NUL, end up as a terminated string.
    char text[32] = {};
    EXPECT_EQ(::read(message.fds[0].get(), text, sizeof text), 16);
    EXPECT_STREQ(text, "through the pipe");
    int status = 0;
    // Waiting for the child first makes sure that its copy of the far end is closed before the
    // next receive.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child has gone: the next receive sees the close.
    EXPECT_EQ(platform::receive_message(pair.near_end, buffer, 1, 5000).end, ReceiveEnd::closed);
}

// Both messages are queued before the first receive, so a pair that joined them would hand over
// "firstsecond" at once.
TEST(DescriptorPassing, EachMessageStaysWholeAndApart) {
    const platform::LocalPair pair = platform::local_pair(LocalKind::packets);
    ASSERT_TRUE(platform::send_message(pair.near_end, bytes_of("first"), {}));
    ASSERT_TRUE(platform::send_message(pair.near_end, bytes_of("second"), {}));
    std::array<std::uint8_t, 64> buffer{};
    for (const std::string expected : {"first", "second"}) {
        const platform::ReceivedMessage message =
            platform::receive_message(pair.far_end, buffer, 0, 1000);
        ASSERT_EQ(message.end, ReceiveEnd::message);
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + message.size), expected);
        EXPECT_TRUE(message.fds.empty());
    }
    // The near end is still open, so an empty queue ends in a timeout after 50 ms and not in a
    // close.
    EXPECT_EQ(platform::receive_message(pair.far_end, buffer, 0, 50).end, ReceiveEnd::timed_out);
}

// Each case breaks one limit of the receive, of descriptors or of bytes. In the last, 65 bytes
// meet a buffer of 64 while its two descriptors are within the two asked for, so the length alone
// causes the refusal.
TEST(DescriptorPassing, WhatDoesNotFitIsRefusedWholeAndClosed) {
    struct Case {
        const char* what;
        std::size_t message_bytes;
        int sent_fds;
        std::size_t buffer_bytes;
        int max_fds;
    };
    const Case cases[] = {
        {"more descriptors than asked for", 8, 3, 64, 1},
        {"descriptors where none are asked for", 8, 1, 64, 0},
        {"more than the control room holds", 8, 16, 64, 2},
        {"a message longer than the buffer", 65, 2, 64, 2},
    };
    for (const Case& c : cases) {
        const platform::LocalPair pair = platform::local_pair(LocalKind::packets);
        std::vector<int> fds;
        for (int i = 0; i < c.sent_fds; ++i) {
            fds.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        }
        const std::string text(c.message_bytes, 'x');
        ASSERT_TRUE(platform::send_message(pair.near_end, bytes_of(text), fds)) << c.what;
        // The queued message keeps its own references to the open files, so the sender's copies
        // can be closed before the receive. Closing them ahead of the count means that a
        // descriptor left open by the refused receive shows as a higher number.
        for (const int fd : fds) {
            ::close(fd);
        }
        const int before = open_descriptor_count();
        std::vector<std::uint8_t> buffer(c.buffer_bytes);
        const platform::ReceivedMessage message =
            platform::receive_message(pair.far_end, buffer, c.max_fds, 1000);
        EXPECT_EQ(message.end, ReceiveEnd::too_large) << c.what;
        EXPECT_TRUE(message.fds.empty()) << c.what;
        EXPECT_EQ(open_descriptor_count(), before) << c.what;
    }
}

TEST(DescriptorPassing, SendsRefusedBeforeTheyLeave) {
    const platform::LocalPair pair = platform::local_pair(LocalKind::packets);
    // One byte and one descriptor past the limits, so a check that is off by one would let these
    // through.
    const std::vector<std::uint8_t> too_long(platform::MAX_MESSAGE_BYTES + 1);
    const std::vector<int> too_many(platform::MAX_MESSAGE_FDS + 1, 0);
    EXPECT_FALSE(platform::send_message(pair.near_end, {}, {}));
    EXPECT_FALSE(platform::send_message(pair.near_end, too_long, {}));
    EXPECT_FALSE(platform::send_message(pair.near_end, bytes_of("x"), too_many));
    std::array<std::uint8_t, 8> buffer{};
    // The timeout shows that none of the three refused messages reached the queue.
    EXPECT_EQ(platform::receive_message(pair.far_end, buffer, 0, 20).end, ReceiveEnd::timed_out);
    // A closed peer is a failure of the send, not a SIGPIPE.
    platform::LocalPair gone = platform::local_pair(LocalKind::stream);
    gone.far_end.close();
    EXPECT_FALSE(platform::send_message(gone.near_end, bytes_of("x"), {}));
}

TEST(DescriptorPassing, BothKindsOfPairAreCloseOnExec) {
    for (const LocalKind kind : {LocalKind::packets, LocalKind::stream}) {
        const platform::LocalPair pair = platform::local_pair(kind);
        for (const platform::Socket* end : {&pair.near_end, &pair.far_end}) {
            ASSERT_TRUE(end->valid());
            EXPECT_EQ(::fcntl(static_cast<int>(end->descriptor()), F_GETFD) & FD_CLOEXEC,
                      FD_CLOEXEC);
        }
    }
}

}  // namespace
