// The signal watch and the poll on POSIX: a self-pipe that the handlers
// write to, which a poll loop waits on beside its sockets.
#include "platform/signal_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/posix/socket_detail.h"

namespace platform {
namespace {

constexpr std::array<int, 4> WATCHED_SIGNALS{SIGHUP, SIGTERM, SIGINT, SIGCHLD};

// What the handlers reach: the pipe's writing end and a flag per signal.
// Plain atomics, so that a handler's write is safe (lock-free on every
// system this builds for).
std::atomic<int> wake_write{-1};
std::atomic<int> wake_read{-1};
std::array<std::atomic<bool>, WATCHED_SIGNALS.size()> arrived{};
std::array<struct sigaction, WATCHED_SIGNALS.size()> earlier{};

void note_signal(int signal_number) {
    const int saved = errno;
    for (std::size_t i = 0; i < WATCHED_SIGNALS.size(); ++i) {
        if (WATCHED_SIGNALS[i] == signal_number) {
            arrived[i].store(true);
        }
    }
    // A full pipe already wakes the loop: the byte may be dropped.
    const char byte = 1;
    const ssize_t written = ::write(wake_write.load(), &byte, 1);
    static_cast<void>(written);
    errno = saved;
}

}  // namespace

SignalWatch::SignalWatch() {
    if (wake_read.load() >= 0) {
        return;  // another watch is alive
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    wake_read.store(ends[0]);
    wake_write.store(ends[1]);
    for (auto& flag : arrived) {
        flag.store(false);
    }
    struct sigaction handler {};
    handler.sa_handler = note_signal;
    ::sigemptyset(&handler.sa_mask);
    // A system call broken in is restarted where it can be; the poll
    // returns, which is what wakes the loop.
    handler.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    for (std::size_t i = 0; i < WATCHED_SIGNALS.size(); ++i) {
        ::sigaction(WATCHED_SIGNALS[i], &handler, &earlier[i]);
    }
    valid_ = true;
}

SignalWatch::~SignalWatch() {
    if (!valid_) {
        return;
    }
    for (std::size_t i = 0; i < WATCHED_SIGNALS.size(); ++i) {
        ::sigaction(WATCHED_SIGNALS[i], &earlier[i], nullptr);
    }
    ::close(wake_write.exchange(-1));
    ::close(wake_read.exchange(-1));
}

int SignalWatch::descriptor() const {
    return valid_ ? wake_read.load() : -1;
}

SignalsSeen SignalWatch::take() {
    SignalsSeen seen;
    if (!valid_) {
        return seen;
    }
    // Drained first: a signal after the drain leaves its byte for the next poll.
    char bytes[64];
    while (::read(wake_read.load(), bytes, sizeof bytes) > 0) {
    }
    seen.hangup = arrived[0].exchange(false);
    seen.terminate = arrived[1].exchange(false);
    seen.interrupt = arrived[2].exchange(false);
    seen.child = arrived[3].exchange(false);
    return seen;
}

Watched watch_socket(const Socket& socket, bool want_write) {
    return Watched{.descriptor = detail::fd_of(socket), .want_write = want_write};
}

Watched watch_fd(const Fd& fd, bool want_write) {
    return Watched{.descriptor = fd.get(), .want_write = want_write};
}

PollResult poll_descriptors(std::span<Watched> entries, int timeout_ms) {
    std::vector<pollfd> polled(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const short events = entries[i].want_write ? POLLOUT : POLLIN;
        polled[i] = pollfd{entries[i].descriptor, events, 0};
        entries[i].ready = false;
        entries[i].ended = false;
    }
    PollResult result;
    const int ready = ::poll(polled.data(), polled.size(), timeout_ms < 0 ? -1 : timeout_ms);
    if (ready < 0) {
        if (errno != EINTR) {
            result.failed = true;
            result.error = errno;
        }
        return result;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const short found = polled[i].revents;
        entries[i].ready = found != 0;
        entries[i].ended = (found & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
    result.ready = ready;
    return result;
}

}  // namespace platform
