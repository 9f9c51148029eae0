// The signal watch and the poll: signals become a readable descriptor and
// the set of what arrived.
#include "platform/signal_watch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/descriptor_passing.h"
#include "tests/support/posix/signal_state.h"

namespace {

using testing_support::SignalState;

// Polls a single entry, so the count and the entry's own flag must agree. With 0 ms it only looks
// and does not wait.
bool readable_within(int descriptor, int ms) {
    platform::Watched entry{.descriptor = descriptor};
    return platform::poll_descriptors({&entry, 1}, ms).ready == 1 && entry.ready;
}

// Does nothing when called: its address is what the test compares, to see whose action is
// installed.
extern "C" void handler_before_the_watch(int) {}

TEST(SignalWatch, SignalsArriveAsAReadableDescriptorAndAreTakenOnce) {
    const SignalState restore;
    platform::SignalWatch watch;
    ASSERT_TRUE(watch.valid());
    EXPECT_FALSE(readable_within(watch.descriptor(), 0));
    struct Case {
        int signal_number;
        platform::SignalsSeen expected;
    };
    // Fields not named are false, so comparing all four shows that a signal sets its own flag and
    // no other.
    const Case cases[] = {
        {SIGHUP, {.hangup = true}},
        {SIGTERM, {.terminate = true}},
        {SIGINT, {.interrupt = true}},
        {SIGCHLD, {.child = true}},
    };
    for (const Case& c : cases) {
        // raise returns only after the handler has run, so the signal is already recorded when the
        // descriptor is polled.
        ASSERT_EQ(::raise(c.signal_number), 0);
        EXPECT_TRUE(readable_within(watch.descriptor(), 1000)) << c.signal_number;
        const platform::SignalsSeen seen = watch.take();
        EXPECT_EQ(seen.hangup, c.expected.hangup) << c.signal_number;
        EXPECT_EQ(seen.terminate, c.expected.terminate) << c.signal_number;
        EXPECT_EQ(seen.interrupt, c.expected.interrupt) << c.signal_number;
        EXPECT_EQ(seen.child, c.expected.child) << c.signal_number;
        // Taking must empty the descriptor as well as the flags; left readable, it would wake
        // every later poll at once.
        EXPECT_FALSE(readable_within(watch.descriptor(), 0)) << c.signal_number;
        EXPECT_FALSE(watch.take().any()) << c.signal_number;
    }
    // Several before one take: all of them, in one.
    ::raise(SIGHUP);
    ::raise(SIGTERM);
    ::raise(SIGHUP);
    // The result is a set and not a count: the two SIGHUPs show as one flag beside the terminate.
    const platform::SignalsSeen seen = watch.take();
    EXPECT_TRUE(seen.hangup && seen.terminate && !seen.interrupt && !seen.child);
}

TEST(SignalWatch, OneAtATimeAndTheEarlierActionsComeBack) {
    const SignalState restore;
    struct sigaction caller {};
    caller.sa_handler = handler_before_the_watch;
    ::sigemptyset(&caller.sa_mask);
    ::sigaction(SIGHUP, &caller, nullptr);
    {
        const platform::SignalWatch watch;
        ASSERT_TRUE(watch.valid());
        // A second watch beside a living one is refused: it is not valid and has no descriptor.
        // The handlers belong to the whole process, so two watches would compete for them.
        const platform::SignalWatch second;
        EXPECT_FALSE(second.valid());
        EXPECT_EQ(second.descriptor(), -1);
        struct sigaction during {};
        ::sigaction(SIGHUP, nullptr, &during);
        // Shows that the watch really replaced the caller's handler; otherwise finding it again
        // afterwards would prove nothing.
        EXPECT_NE(during.sa_handler, handler_before_the_watch);
    }
    // Both watches are gone here, the refused one first. The caller's handler must be back after
    // the pair of them.
    struct sigaction after {};
    ::sigaction(SIGHUP, nullptr, &after);
    EXPECT_EQ(after.sa_handler, handler_before_the_watch);
    // And a new watch may start once the first has gone.
    const platform::SignalWatch again;
    EXPECT_TRUE(again.valid());
}

TEST(Poll, TellsWhichIsReadyWritableOrEnded) {
    const platform::LocalPair quiet = platform::local_pair(platform::LocalKind::stream);
    const platform::LocalPair busy = platform::local_pair(platform::LocalKind::stream);
    platform::LocalPair closing = platform::local_pair(platform::LocalKind::stream);
    const std::uint8_t byte = 1;
    ASSERT_TRUE(platform::send_message(busy.far_end, {&byte, 1}, {}));
    closing.far_end.close();
    // The quiet socket is in the list twice, once for reading and once also for writing, so the
    // last entry differs from the first only by that flag.
    platform::Watched entries[] = {
        platform::watch_socket(quiet.near_end),
        platform::watch_socket(busy.near_end),
        platform::watch_socket(closing.near_end),
        platform::watch_socket(quiet.near_end, true),
    };
    const platform::PollResult result = platform::poll_descriptors(entries, 1000);
    EXPECT_FALSE(result.failed);
    // The count is of entries and not of sockets: busy, closing and the writable quiet one, out of
    // four.
    EXPECT_EQ(result.ready, 3);
    EXPECT_FALSE(entries[0].ready);
    EXPECT_TRUE(entries[1].ready && !entries[1].ended);
    // A closed peer counts as ready too, since a read would return at once with the end; ended
    // tells it from the busy socket, which has data.
    EXPECT_TRUE(entries[2].ready && entries[2].ended);
    // Nothing was sent from this end, so its buffer has room and it is writable although there is
    // nothing to read.
    EXPECT_TRUE(entries[3].ready && !entries[3].ended);
    // Nothing ready: the time runs out.
    platform::Watched idle[] = {platform::watch_socket(quiet.near_end)};
    EXPECT_EQ(platform::poll_descriptors(idle, 20).ready, 0);
    EXPECT_FALSE(idle[0].ready);
}

TEST(Poll, ASignalBreaksInWithoutAFailure) {
    const SignalState restore;
    platform::SignalWatch watch;
    ASSERT_TRUE(watch.valid());
    // Nothing is ever sent on this pair, so only the signal can end the wait early.
    const platform::LocalPair quiet = platform::local_pair(platform::LocalKind::stream);
    // A child that signals this process while it waits.
    const pid_t parent = ::getpid();
    // The 50 ms make it likely that the parent is already inside the poll when the signal comes.
    // The test holds in the other order too, as the byte is then there from the start.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::usleep(50000);
        ::kill(parent, SIGHUP);
        ::_exit(0);
    }
    platform::Watched entries[] = {platform::watch_socket(quiet.near_end),
                                   {.descriptor = watch.descriptor()}};
    // A poll broken in before the handler's byte was written ends with none
    // ready: the next one sees the byte.
    platform::PollResult result;
    // More than one try is needed because the child's own end sends SIGCHLD, which the watch also
    // catches, so the poll may be broken into twice. The limit of three keeps a lost signal from
    // looping on.
    for (int tries = 0; tries < 3 && result.ready == 0 && !result.failed; ++tries) {
        result = platform::poll_descriptors(entries, 5000);
    }
    EXPECT_FALSE(result.failed);
    EXPECT_TRUE(entries[1].ready);
    EXPECT_FALSE(entries[0].ready);
    // Only hangup is checked: the child may have ended by now, and then its flag is set as well.
    const platform::SignalsSeen seen = watch.take();
    EXPECT_TRUE(seen.hangup);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace
