// Which signals a clean end takes over, and which a held step holds.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <vector>

#include "platform/interrupts.h"
#include "tests/support/posix/signal_state.h"

namespace {

using testing_support::SignalState;

// A handler whose address differs from SIG_DFL and SIG_IGN, so the test can recognise it as the
// one that was left in place.
extern "C" void handler_of_the_caller(int) {}

void set_action(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
}

// Returns the current handler of a signal. With a null new action, sigaction only reports and
// changes nothing.
void (*action_of(int signal_number))(int) {
    struct sigaction action {};
    ::sigaction(signal_number, nullptr, &action);
    return action.sa_handler;
}

// The signals a clean end is expected to take over when they are at their default action. The
// real-time ones are added in a loop because SIGRTMIN and SIGRTMAX need not be compile-time
// constants.
std::vector<int> ending_signals() {
    std::vector<int> signals = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,  SIGALRM,
                                SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGPWR,  SIGSTKFLT};
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        signals.push_back(signal_number);
    }
    return signals;
}

// Reads the calling thread's mask: with a null set, pthread_sigmask ignores its first argument and
// leaves the mask alone.
bool blocked(int signal_number) {
    sigset_t mask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, signal_number) == 1;
}

TEST(InterruptsPosix, OnlySignalsAtTheirDefaultActionAreTakenOver) {
    const SignalState restored;
    // Start from the default everywhere, since a test runner may have handed down an ignored
    // signal such as SIGHUP.
    for (const int signal_number : ending_signals()) {
        set_action(signal_number, SIG_DFL);
    }
    set_action(SIGUSR1, handler_of_the_caller);
    set_action(SIGUSR2, SIG_IGN);
    // An ignored signal from the real-time range checks that the rule covers the loop's signals as
    // well as the named ones.
    set_action(SIGRTMIN + 4, SIG_IGN);
    platform::end_cleanly_on_interrupt("");

    for (const int signal_number : ending_signals()) {
        SCOPED_TRACE(signal_number);
        if (signal_number == SIGUSR1) {
            EXPECT_EQ(action_of(signal_number), &handler_of_the_caller);
        } else if (signal_number == SIGUSR2 || signal_number == SIGRTMIN + 4) {
            EXPECT_EQ(action_of(signal_number), SIG_IGN);
        } else {
            // Neither default nor ignored means that a handler has been installed.
            EXPECT_NE(action_of(signal_number), SIG_DFL);
            EXPECT_NE(action_of(signal_number), SIG_IGN);
        }
    }
    // Neither those already dealt with nor a fault nor what stops or continues the process.
    for (const int signal_number :
         {SIGPIPE, SIGXFSZ, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT, SIGCHLD,
          SIGTSTP, SIGCONT, SIGTTIN, SIGTTOU, SIGWINCH, SIGURG}) {
        SCOPED_TRACE(signal_number);
        struct sigaction action {};
        ::sigaction(signal_number, nullptr, &action);
        // SIGTERM was shown above to have been taken over, so its handler stands for the installed
        // one. The signals in this list may have another action, but not that one.
        EXPECT_NE(action.sa_handler, action_of(SIGTERM));
    }
}

TEST(InterruptsPosix, AHeldStepHoldsEveryEndingSignalAndReleasesOnlyItsOwn) {
    const SignalState restored;
    // Two signals are blocked beforehand so that a release which unblocks everything can be told
    // from one that restores the earlier mask.
    sigset_t held_before;
    sigemptyset(&held_before);
    sigaddset(&held_before, SIGUSR2);
    sigaddset(&held_before, SIGRTMIN + 1);
    ::pthread_sigmask(SIG_SETMASK, &held_before, nullptr);
    {
        const platform::InterruptsHeld held;
        for (const int signal_number : ending_signals()) {
            EXPECT_TRUE(blocked(signal_number)) << signal_number;
        }
        EXPECT_FALSE(blocked(SIGXFSZ));
        EXPECT_FALSE(blocked(SIGSEGV));
    }
    for (const int signal_number : ending_signals()) {
        // After the scope, exactly the two signals blocked at the start are still blocked.
        EXPECT_EQ(blocked(signal_number), signal_number == SIGUSR2 || signal_number == SIGRTMIN + 1)
            << signal_number;
    }
}

}  // namespace
