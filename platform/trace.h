// The wire trace's file. VXT_TRACE names it; set and not empty, it is opened
// once at start and appended to, one whole line per write, so that several
// runs may share one file and their lines never mix. A trace never changes
// what a run does: a write that fails is dropped.
//
// Error convention: open_trace() keeps the system's error number (errno).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

struct TraceOpen {
    bool wanted = false;  // VXT_TRACE is set and not empty
    bool open = false;
    std::string path;
    int error = 0;  // when wanted but not open
};

// Opens the file VXT_TRACE names for appending, without blocking (a FIFO
// without a reader cannot hold the run) and following a link; a file it
// creates gets mode 0600 whatever the umask (elsewhere: the user's own
// files' default permissions). Call it once the standard descriptors are
// sure to be open.
TraceOpen open_trace();

// True when a trace file is open.
bool trace_active();

// Appends line and a line end in one write; nothing without a trace.
void trace_line(std::string_view line);

// Closes the trace file (the process's end does it too).
void close_trace();

// A moment as the trace tells it: UTC seconds since 1970 and microseconds.
struct TraceTime {
    std::int64_t seconds = 0;
    std::int32_t microseconds = 0;
};
TraceTime trace_now();

// "HH:MM:SS.ffffff", worked out by arithmetic alone (no library call), so
// that a signal handler may use it.
inline constexpr std::size_t TIME_OF_DAY_LENGTH = 15;
void format_time_of_day(TraceTime time, std::span<char, TIME_OF_DAY_LENGTH> text);
std::string time_of_day_text(TraceTime time);
// "YYYY-MM-DDTHH:MM:SS.ffffffZ".
std::string utc_timestamp_text(TraceTime time);

// The last lines of a run that a signal ends, written from the signal's
// handler with async-signal-safe calls only, in one write:
// "* HH:MM:SS.ffffff signal N" and "interrupted by signal N (NAME)". Later
// lines are dropped.
void trace_interrupted(int signal_number, const char* signal_name);

}  // namespace platform
