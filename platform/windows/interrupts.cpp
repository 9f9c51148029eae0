// Interrupt handling on Windows: Ctrl-C, Ctrl-Break and the console's close
// arrive as console control events, each on a thread of its own.
#include "platform/interrupts.h"

#include <io.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

#include "platform/trace.h"
#include "platform/windows/system.h"

namespace platform {
namespace {

const char* interrupt_message = "";
unsigned interrupt_message_length = 0;

char cleanup_path[MAX_PATH * 4];
std::atomic<bool> cleanup_set{false};
std::atomic<bool> transfer_complete{false};
// Held by InterruptsHeld, and taken by the handler before it looks at anything.
std::mutex held;

// The signal the C runtime raises for each event, as the trace names it.
struct EventSignal {
    int number;
    const char* name;
};

EventSignal signal_of(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            return {SIGINT, "SIGINT"};
        case CTRL_BREAK_EVENT:
            return {SIGBREAK, "SIGBREAK"};
        default:
            return {SIGTERM, "SIGTERM"};
    }
}

BOOL WINAPI end_on_control_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            break;
        default:
            return FALSE;
    }
    const std::lock_guard wait_for_a_held_step(held);
    // The temporary file is open for deletion: it goes with the last handle.
    if (cleanup_set.load()) {
        ::DeleteFileA(cleanup_path);
    }
    const EventSignal signal = signal_of(event);
    trace_interrupted(signal.number, signal.name);
    if (!transfer_complete.load() && interrupt_message_length > 0) {
        // Through the C runtime, so that the line ends as every other line does.
        (void)::_write(1, interrupt_message, interrupt_message_length);
    }
    // Ended here with the status the system gives an interrupted process:
    // not every host's own handler does (under Wine the process exits 0).
    ::ExitProcess(STATUS_CONTROL_C_EXIT);
    return TRUE;
}

}  // namespace

void end_cleanly_on_interrupt(const char* message) {
    interrupt_message = message;
    interrupt_message_length = static_cast<unsigned>(std::strlen(message));
    // A process started with Ctrl-C ignored gets no Ctrl-C event: it stays ignored.
    ::SetConsoleCtrlHandler(end_on_control_event, TRUE);
}

void end_trace_on_interrupt() {
    if (trace_active()) {
        end_cleanly_on_interrupt("");
    }
}

void set_interrupt_cleanup(const char* path) {
    cleanup_set = false;
    const std::size_t length = path == nullptr ? sizeof cleanup_path : std::strlen(path);
    if (length >= sizeof cleanup_path) {
        return;  // none, or too long to remove by name
    }
    std::memcpy(cleanup_path, path, length + 1);
    cleanup_set = true;
}

InterruptsHeld::InterruptsHeld() {
    held.lock();
}

InterruptsHeld::~InterruptsHeld() {
    held.unlock();
}

void interrupt_finds_transfer_complete() {
    cleanup_set = false;
    transfer_complete = true;
}

void ignore_file_size_limit() {
    // There is no file-size limit signal here: a write past a limit fails.
}

}  // namespace platform
