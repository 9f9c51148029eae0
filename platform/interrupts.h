// Ending a transfer cleanly when the user or the system interrupts it.
//
// Everything the signal handler touches is set up beforehand; the handler
// itself makes async-signal-safe calls only.
#pragma once

#if !defined(_WIN32)
#include <signal.h>
#endif

namespace platform {

// From now on every signal that would end the process asynchronously
// (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
// SIGPROF, SIGXCPU, SIGPOLL, SIGPWR, SIGSTKFLT and the real-time signals;
// on Windows, the console's control events) ends it cleanly: the file named
// by set_interrupt_cleanup is removed, message (static text) is written to
// standard output, the trace (if open) gets its last lines, and the process
// dies of the signal, so that a shell sees 128 plus its number. Only a
// signal at its default action is taken over: one ignored at start stays
// ignored, a handler set before stays.
void end_cleanly_on_interrupt(const char* message);

// For a program that does not end cleanly on interrupt: while a trace is
// open, those signals write the trace's last lines, and the process dies of
// the signal as it would have without.
void end_trace_on_interrupt();

// The file to remove when interrupted (a temporary file that is not yet
// complete), or nullptr for none. A path that does not fit is not kept.
void set_interrupt_cleanup(const char* path);

// While it lives, an interrupt waits: a step that must not be cut in two
// (putting a complete download in its target's place) runs whole, and an
// interrupt that came meanwhile is taken when it ends. Blocks the signals in
// the calling thread only; on Windows, holds a lock the handler takes too.
class InterruptsHeld {
  public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

  private:
#if !defined(_WIN32)
    sigset_t held_before_{};  // the calling thread's blocked signals before
#endif
};

// The transfer is complete: from now on an interrupt removes nothing and
// prints nothing, and the process just dies of it.
void interrupt_finds_transfer_complete();

// A write past the file-size limit fails with an error instead of ending the process.
void ignore_file_size_limit();

}  // namespace platform
