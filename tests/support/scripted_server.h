// A scripted server on a loopback address: each accepted connection runs the
// next script of a list, in a thread of its own, with time limits so that a
// test never hangs on a program that did not connect.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/server_socket.h"
#include "platform/socket.h"

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

class Connection {
  public:
    explicit Connection(platform::Socket socket) : socket_(std::move(socket)) {}

    // Reads exactly count bytes, or fewer when the peer closes or goes quiet.
    Bytes read_exact(std::size_t count);
    // Reads until the peer closes (or goes quiet).
    Bytes read_to_end();
    // True when a read ended in a reset or error rather than the peer's close.
    bool read_failed() const { return read_failed_; }
    void send(std::span<const std::uint8_t> bytes);
    void send(std::string_view text);
    // Sends bytes in pieces that end at the given offsets, pausing between
    // them so that each arrives in a receive of its own.
    void send_split(std::span<const std::uint8_t> bytes, std::vector<std::size_t> cuts);
    void close() { socket_.close(); }
    // Closes with a reset: the program's next receive fails.
    void reset() { platform::reset_connection(socket_); }

  private:
    platform::Socket socket_;
    bool read_failed_ = false;
};

using Script = std::function<void(Connection&)>;

class ScriptedServer {
  public:
    // Listens at once on address:port; the scripts run one per connection, in order.
    ScriptedServer(const std::string& address, std::uint16_t port, std::vector<Script> scripts);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    bool listening() const { return listener_.valid(); }
    // True when a connection has come that no script took.
    bool connection_waiting() const { return platform::wait_readable(listener_, 0); }
    // Waits for the scripts to end; the number of connections accepted.
    int finish();

  private:
    void serve(std::vector<Script> scripts);

    platform::Socket listener_;
    std::thread thread_;
    int accepted_ = 0;
};

// Gives the program time to take what was sent in a receive of its own.
void pause_briefly();

// A loopback address of the running test's own, from its name.
std::string test_address();
// A second address of the running test's own, beside test_address(): for a
// server behind another one on the same ports.
std::string second_test_address();
platform::Ipv4Address to_address(const std::string& dotted);

}  // namespace testing_support
