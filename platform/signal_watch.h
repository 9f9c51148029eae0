// The signals a server acts on, turned into a descriptor that a poll loop
// waits on, and the wait itself over several descriptors. POSIX only; linked
// by vxt-server and the tests, never by the client programs.
//
// Error convention: every call reports by its result; a failed poll keeps
// the system's error number (errno) in its result.
#pragma once

#include <span>

#include "platform/socket.h"
#include "platform/source_file.h"

namespace platform {

// Which of the watched signals arrived since the last take().
struct SignalsSeen {
    bool hangup = false;     // SIGHUP: reread the configuration
    bool terminate = false;  // SIGTERM: stop accepting, let sessions end
    bool interrupt = false;  // SIGINT: as SIGTERM, from a terminal
    bool child = false;      // SIGCHLD: a child has ended, reap it
    bool any() const { return hangup || terminate || interrupt || child; }
};

// While it lives, SIGHUP, SIGTERM, SIGINT and SIGCHLD no longer end or stop
// the process: each makes descriptor() readable until take() is called.
// One watch at a time in a process; its end gives the signals back their
// earlier dispositions. valid() is false when the watch could not be set up
// (or another one is alive).
class SignalWatch {
  public:
    SignalWatch();
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    bool valid() const { return valid_; }
    // Readable while a signal waits to be taken; close-on-exec, so a child
    // that spawn() starts never holds it.
    int descriptor() const;
    // The signals that arrived since the last take(), and the descriptor
    // drained; a signal that arrives during the call is seen by this take()
    // or the next one.
    SignalsSeen take();

  private:
    bool valid_ = false;
};

// One descriptor a poll waits on, and what it found.
struct Watched {
    int descriptor = -1;
    bool want_write = false;  // wait for room to write instead of something to read
    bool ready = false;       // readable (or writable), or ended
    bool ended = false;       // hung up or failed (what came before may still be read)
};
Watched watch_socket(const Socket& socket, bool want_write = false);
Watched watch_fd(const Fd& fd, bool want_write = false);

// How a poll went.
struct PollResult {
    int ready = 0;  // how many entries are ready; 0 when the time ran out or a signal broke in
    bool failed = false;
    int error = 0;  // when failed
};

// Waits until one of entries is ready, a signal breaks in, or timeout_ms
// pass (negative: without a limit); sets each entry's ready and ended.
PollResult poll_descriptors(std::span<Watched> entries, int timeout_ms);

}  // namespace platform
