// Interrupt handling on POSIX.
#include "platform/interrupts.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "platform/posix/ignore_signal.h"
#include "platform/trace.h"

namespace platform {
namespace {

constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

const char* interrupt_message = "";
std::size_t interrupt_message_length = 0;

char cleanup_path[PATH_MAX];
volatile sig_atomic_t cleanup_set = 0;
volatile sig_atomic_t transfer_complete = 0;

const char* signal_name(int signal_number) {
    switch (signal_number) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "?";
    }
}

extern "C" void end_on_signal(int signal_number) {
    const int saved_errno = errno;
    if (cleanup_set) {
        ::unlink(cleanup_path);
    }
    trace_interrupted(signal_number, signal_name(signal_number));
    if (!transfer_complete && interrupt_message_length > 0) {
        // Nothing can be done about a failed write here.
        const ssize_t ignored = ::write(STDOUT_FILENO, interrupt_message, interrupt_message_length);
        (void)ignored;
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(signal_number, &default_action, nullptr);
    // Blocked while the handler runs: delivered, with its default action, on
    // return. Should it not be, the run still ends as interrupted.
    if (::raise(signal_number) != 0) {
        ::_exit(128 + signal_number);
    }
    errno = saved_errno;
}

}  // namespace

void end_cleanly_on_interrupt(const char* message) {
    interrupt_message = message;
    interrupt_message_length = std::strlen(message);
    struct sigaction action {};
    action.sa_handler = end_on_signal;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : ENDING_SIGNALS) {
        sigaddset(&action.sa_mask, signal_number);
    }
    for (const int signal_number : ENDING_SIGNALS) {
        struct sigaction previous {};
        ::sigaction(signal_number, nullptr, &previous);
        if (previous.sa_handler != SIG_IGN) {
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
    sigset_t ending;
    sigset_t before;
    sigemptyset(&ending);
    for (const int signal_number : ENDING_SIGNALS) {
        sigaddset(&ending, signal_number);
    }
    ::pthread_sigmask(SIG_BLOCK, &ending, &before);
    for (unsigned i = 0; i < std::size(ENDING_SIGNALS); ++i) {
        if (sigismember(&before, ENDING_SIGNALS[i]) == 1) {
            already_held_ |= 1u << i;
        }
    }
}

InterruptsHeld::~InterruptsHeld() {
    sigset_t released;
    sigemptyset(&released);
    for (unsigned i = 0; i < std::size(ENDING_SIGNALS); ++i) {
        if ((already_held_ & (1u << i)) == 0) {
            sigaddset(&released, ENDING_SIGNALS[i]);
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
