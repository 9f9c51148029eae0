// testserver: a small loopback server for the suite's demos, tests and benchmarks.
//
//   testserver [--address A.B.C.D] [--root DIR] [--inbox DIR] [--quiet]
//              [--idle-limit SECONDS] [--request-limit SECONDS] [--stream-window SECONDS]
//              [--stream-minimum BYTES]
//              [--tls-cert FILE --tls-key FILE [--tls-client-ca FILE]]   (not on Windows)
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/server/client_connection.h"
#include "core/vxt/console.h"
#include "core/vxt/session.h"
#include "platform/full_io.h"
#include "platform/server_socket.h"
#include "platform/tls_server.h"
#include "tools/testserver/server.h"

namespace testserver {

// Reads the command line, checks it, and listens on three ports of one loopback address, with an
// accept loop thread for each port. An accepted connection first takes a place in the
// ConnectionLimit that all loops share, then is served on a detached thread, which gives the place
// back when its handler is done. The threads work on one Context, held by main. Lines printed by
// different threads are kept whole by one mutex.
void log(const Context& context, const std::string& line) {
    if (!context.settings.quiet) {
        static std::mutex output;
        std::lock_guard lock(output);
        std::printf("testserver: %s\n", line.c_str());
        std::fflush(stdout);
    }
}

}  // namespace testserver

namespace {

using Handler = void (*)(testserver::Context&, server::ClientConnection&);

// At most this many connections are served at once; the next ones wait
// (accepted, or in the listen queue) until one ends.
constexpr int CONNECTION_LIMIT = 64;

// Counts the connections being served across all ports. The count is read and changed only under
// mutex_, and each enter must be matched by one leave, or a place is lost for good.
class ConnectionLimit {
  public:
    // Waits for a free place.
    void enter(const testserver::Context& context) {
        std::unique_lock lock(mutex_);
        if (active_ >= CONNECTION_LIMIT) {
            testserver::log(context, "connection limit of " + std::to_string(CONNECTION_LIMIT) +
                                         " reached: new connections wait");
        }
        // The condition is tested again after each wake-up, so neither a spurious one nor a place
        // taken by another loop in the meantime lets a 65th connection in.
        freed_.wait(lock, [this] { return active_ < CONNECTION_LIMIT; });
        ++active_;
    }
    void leave() {
        {
            std::lock_guard lock(mutex_);
            --active_;
        }
        // One place came free, so waking one waiting loop is enough. The lock is already released
        // here, so the woken thread does not run straight into it.
        freed_.notify_one();
    }

  private:
    std::mutex mutex_;
    std::condition_variable freed_;
    int active_ = 0;
};

// Runs until the process ends: there is no way out of the loop, and a failed accept only starts
// the next round. The listener is owned by this call, while context and limit belong to main.
void accept_loop(testserver::Context& context, ConnectionLimit& limit, platform::Socket listener,
                 Handler handler) {
    for (;;) {
        platform::Socket connection = platform::accept_connection(listener);
        if (!connection.valid()) {
            continue;
        }
        // Until a place is free, this and the connections behind it wait.
        limit.enter(context);
        std::thread([&context, &limit, handler, c = std::move(connection)]() mutable {
            // Opening the connection, with its TLS handshake, is done on the new thread, so a slow
            // client holds up its own place and not the accept loop.
            server::Opened client =
                server::open_connection(context.settings.limits, context.tls, std::move(c));
            if (client.connection) {
                handler(context, *client.connection);
                server::close_connection(*client.connection);
            } else {
                testserver::log(context, "TLS handshake failed: " + client.tls_error);
            }
            // The connection is destroyed before its place is given back, so the next client is
            // not let in while this one still exists.
            client.connection.reset();
            limit.leave();
        }).detach();
    }
}

// The usage line, with the name the server was started under (it is installed
// under another name than it is built), without its directory or ".exe".
std::string usage_line(const char* started_as) {
    std::string name = started_as;
    // Without a separator find_last_of returns npos, and npos + 1 wraps round to 0, so nothing is
    // erased and a bare name stays whole.
    name.erase(0, name.find_last_of("/\\") + 1);
    if (name.ends_with(".exe")) {
        name.resize(name.size() - 4);
    }
    return "usage: " + name +
           " [--address A.B.C.D] [--root DIR] [--inbox DIR] [--quiet]\n"
           "       [--idle-limit SECONDS] [--request-limit SECONDS] [--stream-window SECONDS]\n"
           "       [--stream-minimum BYTES]\n" +
           (platform::TLS_SERVER_AVAILABLE
                ? "       [--tls-cert FILE --tls-key FILE [--tls-client-ca FILE]]\n"
                : "");
}

// Status 2 marks a command line that cannot be understood; fail returns 1 for a value or a
// condition that is turned down with its own message.
int usage(const char* started_as) {
    std::cerr << usage_line(started_as);
    return 2;
}

// The setting a time option names, or null.
int* time_option(testserver::Settings& settings, const std::string& option) {
    if (option == "--idle-limit") {
        return &settings.limits.idle_limit_ms;
    }
    if (option == "--request-limit") {
        return &settings.limits.request_limit_ms;
    }
    return option == "--stream-window" ? &settings.limits.stream_window_ms : nullptr;
}

// The TLS file an option names, or null; none where the server has no TLS.
std::string* tls_option(testserver::Settings& settings, const std::string& option) {
    if (!platform::TLS_SERVER_AVAILABLE) {
        return nullptr;
    }
    if (option == "--tls-cert") {
        return &settings.tls.certificate;
    }
    if (option == "--tls-key") {
        return &settings.tls.key;
    }
    return option == "--tls-client-ca" ? &settings.tls.client_ca : nullptr;
}

std::optional<int> positive_seconds(const std::string& text) {
    // Digits alone are let through, so signs, spaces and fractions are refused before stoi could
    // accept part of them. Five digits reach 99999 at most, which fits an int and is then refused
    // by the range below. The upper limit of 86400 seconds becomes 86400000 milliseconds in main,
    // which fits an int as well.
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int seconds = std::stoi(text);
    return seconds >= 1 && seconds <= 86400 ? std::optional<int>(seconds) : std::nullopt;
}

std::optional<std::uint64_t> positive_bytes(const std::string& text) {
    // Ten digits are just enough for 4294967295, the largest value allowed. A larger ten-digit
    // number such as 9999999999 still fits 64 bits, so it is read correctly and then refused by
    // the range, not by an overflow.
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const std::uint64_t bytes = std::stoull(text);
    return bytes >= 1 && bytes <= 0xFFFFFFFF ? std::optional<std::uint64_t>(bytes) : std::nullopt;
}

// The server serves a directory to anyone who connects, without credentials:
// it listens on this machine's loopback network alone.
bool is_loopback(platform::Ipv4Address address) {
    return address >> 24 == 127;
}

// A reason to stop at once, on standard error.
int fail(const std::string& reason) {
    std::cerr << "testserver: " << reason << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    testserver::Context context;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // An option that needs a value but stands last matches none of the branches that take one,
        // and so ends in the usage text.
        const bool has_value = i + 1 < argc;
        if (option == "--address" && has_value) {
            context.settings.address = argv[++i];
        } else if (option == "--root" && has_value) {
            context.settings.root = argv[++i];
        } else if (option == "--inbox" && has_value) {
            context.settings.inbox = argv[++i];
        } else if (int* limit = time_option(context.settings, option); limit && has_value) {
            const std::optional<int> seconds = positive_seconds(argv[++i]);
            if (!seconds) {
                return fail(option + " takes a whole number of seconds from 1 to 86400");
            }
            *limit = *seconds * 1000;
        } else if (option == "--stream-minimum" && has_value) {
            const std::optional<std::uint64_t> bytes = positive_bytes(argv[++i]);
            if (!bytes) {
                return fail(option + " takes a whole number of bytes from 1 to 4294967295");
            }
            context.settings.limits.stream_minimum = *bytes;
        } else if (std::string* file = tls_option(context.settings, option); file && has_value) {
            *file = argv[++i];
        } else if (option == "--quiet") {
            context.settings.quiet = true;
        } else if (option == "--help") {
            std::cout << usage_line(argv[0]);
            return 0;
        } else {
            return usage(argv[0]);
        }
    }
    // Checked after all options are read, so a default address has to pass the same tests as one
    // given with --address.
    const auto address = platform::strict_dotted_address(context.settings.address);
    if (!address) {
        return fail("--address takes a dotted IPv4 address such as 127.0.0.1, not \"" +
                    context.settings.address + "\"");
    }
    if (!is_loopback(*address)) {
        return fail(context.settings.address + " is not a loopback address (127.0.0.0/8)");
    }
    const platform::TlsServerFiles& tls = context.settings.tls;
    // Certificate and key go together: the two empty() results differ exactly when one of them is
    // missing. A client CA without a certificate is turned down too.
    if (tls.certificate.empty() != tls.key.empty() ||
        (!tls.client_ca.empty() && tls.certificate.empty())) {
        return usage(argv[0]);
    }
    if (!tls.certificate.empty()) {
        platform::TlsServerSetup setup = platform::load_tls_server(tls);
        if (!setup.context.valid()) {
            return fail(setup.error);
        }
        context.tls = std::move(setup.context);
    }
    platform::sock_init();
    context.root = platform::open_directory(context.settings.root);
    if (!context.root.fd.valid()) {
        return fail("no such root directory: " + context.settings.root);
    }
    // Without --inbox, offered files are put in the root directory.
    context.inbox = platform::open_directory(
        context.settings.inbox.empty() ? context.settings.root : context.settings.inbox);
    if (!context.inbox.fd.valid()) {
        return fail("no such inbox directory: " + context.settings.inbox);
    }

    struct Port {
        std::uint16_t number;
        Handler handler;
    };
    const Port ports[] = {{1234, testserver::serve_peer},
                          {vxt::VXT_PORT, testserver::serve_vxt},
                          {1236, testserver::serve_peer}};
    std::vector<platform::Socket> listeners;
    // All ports are opened before the first loop starts, so one that cannot be had ends the
    // program while no other thread is running yet.
    for (const Port& port : ports) {
        listeners.push_back(platform::listen_on(*address, port.number));
        if (!listeners.back().valid()) {
            return fail("cannot listen on " + context.settings.address + ":" +
                        std::to_string(port.number) + ": " +
                        vxt::socket_error_text(platform::sock_errno()));
        }
    }
    ConnectionLimit limit;
    std::vector<std::thread> loops;
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        // Listener i belongs to ports[i] because the loop above added them in that order.
        // std::thread copies its arguments, so context and limit need std::ref to stay shared.
        loops.emplace_back(accept_loop, std::ref(context), std::ref(limit), std::move(listeners[i]),
                           ports[i].handler);
    }
    testserver::log(context, "listening on " + context.settings.address + ", root " +
                                 context.root.path + (context.tls.valid() ? ", TLS" : ""));
    // The loops do not return, so main waits here and its locals context and limit stay alive for
    // the detached threads that refer to them.
    for (std::thread& loop : loops) {
        loop.join();
    }
    return 0;
}
