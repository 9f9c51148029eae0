/*
 * Plays the peer of a program under test. One background thread accepts connections in turn and
 * hands each to its script, which reads and sends through Connection; the next is accepted only
 * after that script returns. The thread alone changes accepted_, and finish() reads it after
 * joining.
 */
#include "tests/support/scripted_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/full_io.h"

namespace testing_support {
namespace {

// Applies to each wait for a connection or for more bytes, not to a whole script.
constexpr int QUIET_LIMIT_MS = 10000;

// The socket layer must be started before the first socket is made.
platform::Socket listen_after_start(const std::string& address, std::uint16_t port) {
    platform::sock_init();
    return platform::listen_on(to_address(address), port);
}

}  // namespace

Bytes Connection::read_exact(std::size_t count) {
    Bytes bytes(count);
    std::size_t total = 0;
    while (total < count && platform::wait_readable(socket_, QUIET_LIMIT_MS)) {
        const long received = platform::receive_some(socket_, std::span(bytes).subspan(total));
        if (received <= 0) {
            // A failure sticks: later reads do not clear it. Running out of time ends the loop
            // without setting it.
            read_failed_ = read_failed_ || received < 0;
            break;
        }
        total += static_cast<std::size_t>(received);
    }
    bytes.resize(total);
    return bytes;
}

Bytes Connection::read_to_end() {
    Bytes bytes;
    std::uint8_t chunk[65536];
    while (platform::wait_readable(socket_, QUIET_LIMIT_MS)) {
        const long received = platform::receive_some(socket_, chunk);
        if (received <= 0) {
            read_failed_ = read_failed_ || received < 0;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + received);
    }
    return bytes;
}

void Connection::send(std::span<const std::uint8_t> bytes) {
    (void)platform::send_all(socket_, bytes);
}

void Connection::send_split(std::span<const std::uint8_t> bytes, std::vector<std::size_t> cuts) {
    std::size_t start = 0;
    // The end of the data is the last cut, so the tail is sent too: 10 bytes with cuts 3 and 7 go
    // out as 3, 4 and 3 bytes. Cuts must rise and stay within the size, since cut - start is
    // unsigned.
    cuts.push_back(bytes.size());
    for (const std::size_t cut : cuts) {
        send(bytes.subspan(start, cut - start));
        start = cut;
        if (start < bytes.size()) {
            pause_briefly();
        }
    }
}

void Connection::send(std::string_view text) {
    send(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

ScriptedServer::ScriptedServer(const std::string& address, std::uint16_t port,
                               std::vector<Script> scripts)
    : listener_(listen_after_start(address, port)) {
    // Started in the body, when accepted_ is already initialised. Without a listener no thread
    // starts and finish() returns 0.
    if (listener_.valid()) {
        thread_ = std::thread(&ScriptedServer::serve, this, std::move(scripts));
    }
}

ScriptedServer::~ScriptedServer() {
    finish();
}

int ScriptedServer::finish() {
    // Joined before the listener closes, as serve() still uses it. A repeated call, such as the
    // destructor's, finds nothing to join.
    if (thread_.joinable()) {
        thread_.join();
    }
    listener_.close();
    return accepted_;
}

void ScriptedServer::serve(std::vector<Script> scripts) {
    for (Script& script : scripts) {
        // The remaining scripts are dropped, and finish() then returns fewer connections than
        // there were scripts.
        if (!platform::wait_readable(listener_, QUIET_LIMIT_MS)) {
            return;
        }
        Connection connection(platform::accept_connection(listener_));
        ++accepted_;
        script(connection);
    }
}

void pause_briefly() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

std::string test_address() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    const std::size_t hash = std::hash<std::string>{}(name);
    // 127.1.0.0 upwards: clear of 127.0.0.1, which the demo server uses.
    const std::size_t second = 1 + (hash >> 16) % 254;
    const std::size_t third = (hash >> 8) & 0xFF;
    // Stays within 1 to 254. A hash of 0x10203 gives 127.2.2.12.
    const std::size_t fourth = 1 + hash % 254;
    return "127." + std::to_string(second) + "." + std::to_string(third) + "." +
           std::to_string(fourth);
}

std::string second_test_address() {
    const std::string first = test_address();
    const std::size_t last_dot = first.rfind('.');
    // A last part of 12 becomes 13, and 254 wraps to 1.
    const int fourth = std::stoi(first.substr(last_dot + 1));
    // 1 to 254 as test_address() takes them, and never the same.
    return first.substr(0, last_dot + 1) + std::to_string(fourth % 254 + 1);
}

platform::Ipv4Address to_address(const std::string& dotted) {
    return platform::dotted_to_address(dotted.c_str());
}

}  // namespace testing_support
