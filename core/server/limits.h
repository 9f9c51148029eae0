// The pace limits of a server's connections, and the watch on a stream's pace.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace server {

struct Limits {
    // A connection that moves nothing for this long is dropped.
    int idle_limit_ms = 30000;
    // The whole request record must arrive within this time.
    int request_limit_ms = 30000;
    // A stream that moves less than stream_minimum bytes in this time is
    // dropped. On loopback a real client moves a MiB in a millisecond.
    int stream_window_ms = 10000;
    std::uint64_t stream_minimum = std::uint64_t{1} << 20;
};

// Watches a stream's pace: one that moves too little in a window is dropped,
// so that clients trickling bytes cannot hold the places.
class StreamPace {
  public:
    explicit StreamPace(const Limits& limits);
    // Counts bytes moved; false once a window has passed with too few.
    bool moved(std::size_t count);

  private:
    std::chrono::steady_clock::duration window_;
    std::uint64_t minimum_;
    std::chrono::steady_clock::time_point window_start_;
    std::uint64_t in_window_ = 0;
};

}  // namespace server
