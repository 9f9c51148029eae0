// testserver: a small loopback server for the suite's demos, tests and benchmarks.
//
//   testserver [--address A] [--root DIR] [--inbox DIR] [--quiet]
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/full_io.h"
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

void accept_loop(testserver::Context& context, platform::Socket listener, Handler handler) {
    for (;;) {
        platform::Socket connection = platform::accept_connection(listener);
        if (!connection.valid()) {
            continue;
        }
        std::thread([&context, handler, c = std::move(connection)]() mutable {
            handler(context, std::move(c));
        }).detach();
    }
}

int usage() {
    std::cout << "usage: testserver [--address A] [--root DIR] [--inbox DIR] [--quiet]\n";
    return 2;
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
        } else {
            return usage();
        }
    }
    platform::sock_init();
    context.root_real = platform::real_path(context.settings.root).value_or("");
    if (context.root_real.empty()) {
        std::cout << "testserver: no such root directory: " << context.settings.root << "\n";
        return 1;
    }
    if (context.settings.inbox.empty()) {
        context.settings.inbox = context.root_real;
    }
    context.inbox_real = platform::real_path(context.settings.inbox).value_or("");
    if (context.inbox_real.empty()) {
        std::cout << "testserver: no such inbox directory: " << context.settings.inbox << "\n";
        return 1;
    }

    const platform::Ipv4Address address =
        platform::dotted_to_address(context.settings.address.c_str());
    struct Port {
        std::uint16_t number;
        Handler handler;
    };
    const Port ports[] = {{1234, testserver::serve_peer},
                          {1235, testserver::serve_vxt},
                          {1236, testserver::serve_peer}};
    std::vector<std::thread> loops;
    for (const Port& port : ports) {
        platform::Socket listener = platform::listen_on(address, port.number);
        if (!listener.valid()) {
            std::cout << "testserver: cannot listen on " << context.settings.address << ":"
                      << port.number << "\n";
            return 1;
        }
        loops.emplace_back(accept_loop, std::ref(context), std::move(listener), port.handler);
    }
    testserver::log(context,
                    "listening on " + context.settings.address + ", root " + context.root_real);
    for (std::thread& loop : loops) {
        loop.join();
    }
    return 0;
}
