/*
 * Adds up a stream's bytes and judges them only when a call finds the window over; no timer runs
 * between calls.
 */
#include "core/server/limits.h"

namespace server {

StreamPace::StreamPace(const Limits& limits)
    : window_(std::chrono::milliseconds(limits.stream_window_ms)),
      minimum_(limits.stream_minimum),
      window_start_(std::chrono::steady_clock::now()) {}

bool StreamPace::moved(std::size_t count) {
    in_window_ += count;
    const auto now = std::chrono::steady_clock::now();
    if (now - window_start_ < window_) {
        return true;
    }
    // With the default limits, a call at 12 s weighs all 12 s of bytes against 1 MiB.
    const bool enough = in_window_ >= minimum_;
    window_start_ = now;
    in_window_ = 0;
    return enough;
}

}  // namespace server
