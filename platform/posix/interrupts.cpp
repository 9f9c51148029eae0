// Interrupt handling on POSIX.
#include "platform/interrupts.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>

#include "platform/posix/ignore_signal.h"
#include "platform/trace.h"

namespace platform {
namespace {

// The signals that end a process asynchronously unless handled. Not SIGPIPE
// (ignored from the start), not SIGXFSZ (a write past the limit fails
// instead, or ends the process as it would untraced), not the faults.
constexpr int FIXED_ENDING_SIGNALS[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,   SIGALRM,
    SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGPWR,  SIGSTKFLT,
};

struct SignalName {
    int number;
    const char* name;
};
constexpr SignalName FIXED_SIGNAL_NAMES[] = {
    {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGTERM, "SIGTERM"},
    {SIGUSR1, "SIGUSR1"},     {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"}, {SIGVTALRM, "SIGVTALRM"},
    {SIGPROF, "SIGPROF"},     {SIGXCPU, "SIGXCPU"}, {SIGPOLL, "SIGPOLL"}, {SIGPWR, "SIGPWR"},
    {SIGSTKFLT, "SIGSTKFLT"},
};

// The real-time signals' range for the handler, read before it is set (the
// C library decides it at run time).
int realtime_first = 0;
int realtime_last = -1;

const char* interrupt_message = "";
std::size_t interrupt_message_length = 0;

char cleanup_path[PATH_MAX];
volatile sig_atomic_t cleanup_set = 0;
volatile sig_atomic_t transfer_complete = 0;
// Set by the first ending signal's handler: a second one that was held
// meanwhile finds the process already dying of the first.
volatile sig_atomic_t ending = 0;

sigset_t ending_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : FIXED_ENDING_SIGNALS) {
        sigaddset(&set, signal_number);
    }
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        sigaddset(&set, signal_number);
    }
    return set;
}

// The signal's name: static text, or "SIGRTMIN+N" made in buffer by
// arithmetic alone, so that the handler may call it.
const char* signal_name(int signal_number, std::span<char, 16> buffer) {
    for (const SignalName& known : FIXED_SIGNAL_NAMES) {
        if (known.number == signal_number) {
            return known.name;
        }
    }
    if (signal_number < realtime_first || signal_number > realtime_last) {
        return "?";
    }
    constexpr char PREFIX[] = "SIGRTMIN";
    std::size_t at = 0;
    for (const char c : std::string_view(PREFIX)) {
        buffer[at++] = c;
    }
    const int offset = signal_number - realtime_first;
    if (offset > 0) {
        buffer[at++] = '+';
        if (offset >= 100) {
            buffer[at++] = static_cast<char>('0' + offset / 100);
        }
        if (offset >= 10) {
            buffer[at++] = static_cast<char>('0' + offset / 10 % 10);
        }
        buffer[at++] = static_cast<char>('0' + offset % 10);
    }
    buffer[at] = '\0';
    return buffer.data();
}

extern "C" void end_on_signal(int signal_number) {
    if (ending != 0) {
        return;  // the first signal, raised again, is delivered next
    }
    ending = 1;
    const int saved_errno = errno;
    // Dying anyway: a last line past the file-size limit must not change the signal.
    detail::ignore_signal(SIGXFSZ);
    if (cleanup_set) {
        ::unlink(cleanup_path);
    }
    char name_buffer[16];
    trace_interrupted(signal_number, signal_name(signal_number, name_buffer));
    if (!transfer_complete && interrupt_message_length > 0) {
        // Nothing can be done about a failed write here.
        const ssize_t ignored = ::write(STDOUT_FILENO, interrupt_message, interrupt_message_length);
        (void)ignored;
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(signal_number, &default_action, nullptr);
    // Blocked while the handler runs: delivered, with its default action (a
    // core dump where it asks for one), on return. Should it not be, the run
    // still ends as interrupted.
    if (::raise(signal_number) != 0) {
        ::_exit(128 + signal_number);
    }
    errno = saved_errno;
}

}  // namespace

void end_cleanly_on_interrupt(const char* message) {
    interrupt_message = message;
    interrupt_message_length = std::strlen(message);
    realtime_first = SIGRTMIN;
    realtime_last = SIGRTMAX;
    struct sigaction action {};
    action.sa_handler = end_on_signal;
    action.sa_mask = ending_signals();
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (sigismember(&action.sa_mask, signal_number) != 1) {
            continue;
        }
        // Only a signal at its default action is taken over: one ignored at
        // start stays ignored, a handler set before stays.
        struct sigaction previous {};
        if (::sigaction(signal_number, nullptr, &previous) != 0) {
            continue;
        }
        const bool ours =
            (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == end_on_signal;
        const bool by_default =
            (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_DFL;
        if (by_default || ours) {
            ::sigaction(signal_number, &action, nullptr);
        }
    }
}

void end_trace_on_interrupt() {
    if (trace_active()) {
        end_cleanly_on_interrupt("");
    }
}

void set_interrupt_cleanup(const char* path) {
    cleanup_set = 0;
    const std::size_t length = path == nullptr ? sizeof cleanup_path : std::strlen(path);
    if (length >= sizeof cleanup_path) {
        return;  // none, or too long to remove by name
    }
    std::memcpy(cleanup_path, path, length + 1);
    // The handler must see the whole path before it sees the flag.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    cleanup_set = 1;
}

InterruptsHeld::InterruptsHeld() {
    const sigset_t ending_set = ending_signals();
    ::pthread_sigmask(SIG_BLOCK, &ending_set, &held_before_);
}

InterruptsHeld::~InterruptsHeld() {
    // Only what this object blocked: a signal held before stays held.
    const sigset_t ending_set = ending_signals();
    sigset_t released;
    sigemptyset(&released);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (sigismember(&ending_set, signal_number) == 1 &&
            sigismember(&held_before_, signal_number) != 1) {
            sigaddset(&released, signal_number);
        }
    }
    ::pthread_sigmask(SIG_UNBLOCK, &released, nullptr);
}

void interrupt_finds_transfer_complete() {
    cleanup_set = 0;
    transfer_complete = 1;
}

void ignore_file_size_limit() {
    detail::ignore_signal(SIGXFSZ);
}

}  // namespace platform
