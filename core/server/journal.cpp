/*
 * Keeps a bounded queue of session lines and a running count under one mutex, so a report never
 * pairs lines with a count from another moment.
 */
#include "core/server/journal.h"

namespace server {

void Journal::add(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (lines_.size() == KEPT_SESSIONS) {
        lines_.pop_front();
    }
    lines_.push_back(line);
    ++count_;
}

std::string Journal::counts(const std::string& title) const {
    std::lock_guard lock(mutex_);
    return title + "\n" + std::to_string(count_) + " session(s) served\n";
}

std::string Journal::report(const std::string& title) const {
    std::lock_guard lock(mutex_);
    std::string report = title + "\n" + std::to_string(count_) + " session(s) served\n";
    for (const std::string& line : lines_) {
        report += "  " + line + "\n";
    }
    return report;
}

}  // namespace server
