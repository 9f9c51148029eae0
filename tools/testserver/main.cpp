// testserver: a small loopback server for the suite's demos, tests and benchmarks.
//
//   testserver [--address A.B.C.D] [--root DIR] [--inbox DIR] [--quiet]
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/transfer/console.h"
#include "core/transfer/session.h"
#include "platform/full_io.h"
#include "platform/server_socket.h"
#include "tools/testserver/server.h"

namespace testserver {

void Journal::add(const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
}

std::vector<std::string> Journal::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::size_t Journal::count() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

void log(const Context& context, const std::string& line) {
    if (!context.settings.quiet) {
        static std::mutex output;
        std::lock_guard lock(output);
        std::printf("testserver: %s\n", line.c_str());
        std::fflush(stdout);
    }
}

bool send_whole(const platform::Socket& socket, std::span<const std::uint8_t> bytes) {
    return platform::send_all(socket, bytes).end == platform::IoEnd::complete;
}

bool send_whole(const platform::Socket& socket, std::string_view text) {
    return send_whole(socket,
                      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool receive_whole(const platform::Socket& socket, std::span<std::uint8_t> buffer) {
    return platform::receive_exact(socket, buffer).end == platform::IoEnd::complete;
}

}  // namespace testserver

namespace {

using Handler = void (*)(testserver::Context&, platform::Socket);

// At most this many connections are served at once; the next ones wait
// (accepted, or in the listen queue) until one ends.
constexpr int CONNECTION_LIMIT = 64;
// A connection that moves nothing for this long is dropped, so that idle
// clients cannot hold the places.
constexpr int IDLE_LIMIT_MS = 30000;

class ConnectionLimit {
  public:
    // Waits for a free place.
    void enter(const testserver::Context& context) {
        std::unique_lock lock(mutex_);
        if (active_ >= CONNECTION_LIMIT) {
            testserver::log(context, "connection limit of " + std::to_string(CONNECTION_LIMIT) +
                                         " reached: new connections wait");
        }
        freed_.wait(lock, [this] { return active_ < CONNECTION_LIMIT; });
        ++active_;
    }
    void leave() {
        {
            std::lock_guard lock(mutex_);
            --active_;
        }
        freed_.notify_one();
    }

  private:
    std::mutex mutex_;
    std::condition_variable freed_;
    int active_ = 0;
};

void accept_loop(testserver::Context& context, ConnectionLimit& limit, platform::Socket listener,
                 Handler handler) {
    for (;;) {
        platform::Socket connection = platform::accept_connection(listener);
        if (!connection.valid()) {
            continue;
        }
        // Until a place is free, this and the connections behind it wait.
        limit.enter(context);
        platform::set_idle_limit(connection, IDLE_LIMIT_MS);
        std::thread([&context, &limit, handler, c = std::move(connection)]() mutable {
            handler(context, std::move(c));
            limit.leave();
        }).detach();
    }
}

// The usage line, with the name the server was started under (it is installed
// under another name than it is built), without its directory or ".exe".
std::string usage_line(const char* started_as) {
    std::string name = started_as;
    name.erase(0, name.find_last_of("/\\") + 1);
    if (name.ends_with(".exe")) {
        name.resize(name.size() - 4);
    }
    return "usage: " + name + " [--address A.B.C.D] [--root DIR] [--inbox DIR] [--quiet]\n";
}

int usage(const char* started_as) {
    std::cerr << usage_line(started_as);
    return 2;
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
        const bool has_value = i + 1 < argc;
        if (option == "--address" && has_value) {
            context.settings.address = argv[++i];
        } else if (option == "--root" && has_value) {
            context.settings.root = argv[++i];
        } else if (option == "--inbox" && has_value) {
            context.settings.inbox = argv[++i];
        } else if (option == "--quiet") {
            context.settings.quiet = true;
        } else if (option == "--help") {
            std::cout << usage_line(argv[0]);
            return 0;
        } else {
            return usage(argv[0]);
        }
    }
    const auto address = platform::strict_dotted_address(context.settings.address);
    if (!address) {
        return fail("--address takes a dotted IPv4 address such as 127.0.0.1, not \"" +
                    context.settings.address + "\"");
    }
    platform::sock_init();
    context.root_real = platform::real_path(context.settings.root).value_or("");
    if (context.root_real.empty()) {
        return fail("no such root directory: " + context.settings.root);
    }
    if (context.settings.inbox.empty()) {
        context.settings.inbox = context.root_real;
    }
    context.inbox_real = platform::real_path(context.settings.inbox).value_or("");
    if (context.inbox_real.empty()) {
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
        loops.emplace_back(accept_loop, std::ref(context), std::ref(limit), std::move(listeners[i]),
                           ports[i].handler);
    }
    testserver::log(context,
                    "listening on " + context.settings.address + ", root " + context.root_real);
    for (std::thread& loop : loops) {
        loop.join();
    }
    return 0;
}
