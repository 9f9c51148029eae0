// The loopback test server: the server side of the VXT protocol (port 1235)
// and of the V peer protocol (ports 1234 and 1236), for demos, tests and
// benchmarks. It never reads or writes outside the directories it is given.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directory.h"
#include "platform/full_io.h"
#include "platform/socket.h"
#include "platform/source_file.h"
#include "platform/stream.h"
#include "platform/target_file.h"
#include "platform/tls_server.h"

namespace testserver {

struct Settings {
    std::string address = "127.0.0.1";
    std::string root = ".";  // files served and uploaded
    std::string inbox;       // files sent with vsend; default: the root
    bool quiet = false;
    // A connection that moves nothing for this long is dropped.
    int idle_limit_ms = 30000;
    // The whole request record must arrive within this time.
    int request_limit_ms = 30000;
    // A stream that moves less than stream_minimum bytes in this time is
    // dropped. On loopback a real client moves a MiB in a millisecond.
    int stream_window_ms = 10000;
    std::uint64_t stream_minimum = std::uint64_t{1} << 20;
    // With a certificate and key, every port speaks TLS.
    platform::TlsServerFiles tls;
};

// Watches a stream's pace: one that moves too little in a window is dropped,
// so that clients trickling bytes cannot hold the places.
class StreamPace {
  public:
    explicit StreamPace(const Settings& settings);
    // Counts bytes moved; false once a window has passed with too few.
    bool moved(std::size_t count);

  private:
    std::chrono::steady_clock::duration window_;
    std::uint64_t minimum_;
    std::chrono::steady_clock::time_point window_start_;
    std::uint64_t in_window_ = 0;
};

// What has been served, for the session and status reports: the last
// KEPT_SESSIONS lines, so that a flood of sessions cannot fill the memory or
// the reports, and the true count of all.
class Journal {
  public:
    static constexpr std::size_t KEPT_SESSIONS = 1000;
    void add(const std::string& line);
    // The report under title: the count of all sessions, then the kept
    // lines, taken together.
    std::string report(const std::string& title) const;

  private:
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
    std::uint64_t count_ = 0;
};

struct Context {
    Settings settings;
    platform::Directory root;  // held open: paths are opened beneath it
    platform::Directory inbox;
    platform::TlsServerContext tls;  // valid() when every port speaks TLS
    Journal journal;
};

void log(const Context& context, const std::string& line);

// An accepted connection, in the clear or through TLS: the protocol code
// moves its bytes with the functions below, over a stream that never asks
// which.
struct ClientConnection {
    platform::Stream stream;
    // How long one send or receive may wait.
    int idle_limit_ms = 0;
    // The request record must have arrived by then; a TLS handshake spends
    // from the same time.
    std::chrono::steady_clock::time_point request_deadline;
};

// Takes an accepted socket: sets its limits and, when the server speaks TLS,
// makes the handshake; none when that failed (logged, and the socket closed).
std::optional<ClientConnection> open_connection(const Context& context, platform::Socket socket);
// Ends TLS with close_notify; the socket closes when the connection goes.
void close_connection(ClientConnection& connection);

// Sends all bytes; false when the connection failed.
bool send_whole(ClientConnection& connection, std::span<const std::uint8_t> bytes);
bool send_whole(ClientConnection& connection, std::string_view text);
// Receives exactly buffer.size() bytes before the request deadline; false
// when the connection ended first or the time ran out.
bool receive_request(ClientConnection& connection, std::span<std::uint8_t> buffer);
// One receive: the count, 0 when the client has closed, -1 on failure or
// when the idle limit passed.
long receive_some(ClientConnection& connection, std::span<std::uint8_t> buffer);
// Makes a send or receive that waits longer than limit_ms fail.
void set_idle_limit(ClientConnection& connection, int limit_ms);
// Sends count bytes of the file from offset: in the clear straight from the
// file where the system can, through TLS in records read from it.
platform::StreamResult send_file_range(ClientConnection& connection,
                                       const platform::SourceFile& source, std::uint64_t offset,
                                       std::size_t count);

// A request's path as the server takes it, with slashes: refused when empty,
// absolute or holding "..", before anything is opened. What it names is then
// opened beneath the root directory (platform/directory.h), which refuses
// any link that leads out.
struct RequestPath {
    std::string relative;
    std::string directory;  // all but the last component
    std::string name;       // the last component
    bool refused = false;
    bool name_too_long = false;  // a name of more than 255 characters
};
RequestPath check_request_path(std::string_view request_path);

// True for the error of an open beneath the root that would have left it.
bool leads_out(int error);

// An incoming file goes to a new file beside its target, of its own, which
// replaces the target only when whole (commit()); closed when the target
// cannot be replaced (a device, a FIFO, a directory that takes no file).
platform::TargetFile open_incoming(platform::Directory directory, const std::string& name);

// Receives the expected bytes into file; false when the transfer broke off
// or moved too slowly.
bool receive_into(const Context& context, ClientConnection& connection, platform::TargetFile& file,
                  std::uint32_t expected, std::uint32_t& received);

void serve_vxt(Context& context, ClientConnection& connection);
void serve_peer(Context& context, ClientConnection& connection);

}  // namespace testserver
