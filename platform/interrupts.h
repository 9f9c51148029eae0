// Ending a transfer cleanly when the user or the system interrupts it.
//
// Everything the signal handler touches is set up beforehand; the handler
// itself makes async-signal-safe calls only.
#pragma once

namespace platform {

// From now on SIGINT, SIGTERM and SIGHUP end the process cleanly: the file
// named by set_interrupt_cleanup is removed, message (static text) is written
// to standard output, and the process dies of the signal, so that a shell sees
// 128 plus its number. A signal that was ignored at start stays ignored.
void end_cleanly_on_interrupt(const char* message);

// The file to remove when interrupted (a temporary file that is not yet
// complete), or nullptr for none. A path that does not fit is not kept.
void set_interrupt_cleanup(const char* path);

// A write past the file-size limit fails with an error instead of ending the process.
void ignore_file_size_limit();

}  // namespace platform
