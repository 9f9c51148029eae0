// What a server has served, for its session and status reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace server {

// The last KEPT_SESSIONS lines, so that a flood of sessions cannot fill the
// memory or the reports, and the true count of all. Shared by the
// connections' threads.
class Journal {
  public:
    static constexpr std::size_t KEPT_SESSIONS = 1000;
    void add(const std::string& line);
    // The report under title: the count of all sessions, then the kept
    // lines, taken together.
    std::string report(const std::string& title) const;
    // The report under title with the count alone.
    std::string counts(const std::string& title) const;

  private:
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
    std::uint64_t count_ = 0;
};

}  // namespace server
