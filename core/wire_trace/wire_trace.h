// The wire trace of a run (VXT_TRACE names its file): what was asked, each
// name looked up and connection tried, every record sent and received,
// decoded and in hex, the payloads of reports in hex, the start and end of a
// file stream, how the connection closed, and how the run ended. Without a
// trace every call here returns at once.
//
// Lines: "# ..." for the run's opening lines; "> TIME NAME N bytes" and
// "< TIME NAME N bytes" for what was sent and received, followed by
// "  field=value" lines and the bytes in the form of `hexdump -C`;
// "* TIME text" for every other event; "exit N" last. TIME is the UTC time
// of day, HH:MM:SS.ffffff.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/wire/hex_dump.h"
#include "platform/full_io.h"
#include "platform/socket.h"

namespace wire_trace {

// Opens the trace and writes its first line (program, version, process id,
// UTC date and time). A trace file that cannot be opened is said in one line
// on standard error, and the run goes on without a trace.
void start(std::string_view program);

bool active();

// "# command line: " and the words, as given but as one_line() shows them
// (a caller hides what must not show).
void command_line(std::span<const std::string> words);
std::vector<std::string> words_of(int argc, char** argv);

// text as one line that shows the same everywhere: control characters
// (C0, DEL and C1), the Unicode line and paragraph separators and every byte
// that is not part of well-formed UTF-8 become \XX, the form in which the
// certificate name printers already escape; anything else is kept. Names a
// server chose go into event lines, and must not start lines of their own.
std::string one_line(std::string_view text);

// "* TIME text", the text made of its parts, as one_line() shows it.
void event(std::string_view text);
void event(std::initializer_list<std::string_view> parts);

// A name looked up, and the address found or the failure (sock_errno()).
void lookup(std::string_view what, std::string_view name,
            std::optional<platform::Ipv4Address> address);

// "socket error N (text)": how the trace words a failure with that number.
std::string socket_error(int number);

// A connection attempt and its outcome: connected, or failure (its words).
void connect_outcome(platform::Ipv4Address address, int port, bool connected,
                     std::string_view failure);

enum class Way : char { sent = '>', received = '<' };

// A record's header line, its field lines and its bytes in hex. bytes are
// what went out or came in (a record cut short: the part that did); they
// must already be masked where they hold a secret.
void record(Way way, std::string_view name, std::span<const std::uint8_t> bytes,
            const std::vector<std::string>& fields);

// How a send or receive ended when it did not move all it should: after
// count of expected bytes, with last the result of the operation that
// stopped it (0: the peer closed; negative: failed, for the reason in
// failure). Nothing when last is positive.
void transfer_end(Way way, std::string_view name, std::size_t count, long last,
                  std::size_t expected, std::string_view failure);
inline void transfer_end(Way way, std::string_view name, const platform::IoResult& result,
                         std::size_t expected, std::string_view failure) {
    if (result.end != platform::IoEnd::complete) {
        transfer_end(way, name, result.count, result.last, expected, failure);
    }
}

// A payload that arrives in chunks (a report), dumped as one: each chunk
// gets a header line, and the hex lines run on across chunks. Only the first
// PAYLOAD_DUMP_LIMIT bytes are dumped, so that a large report, or one sent
// in tiny pieces, cannot make the trace many times its size: chunks past
// the limit get no header and no dump, only counted.
inline constexpr std::uint64_t PAYLOAD_DUMP_LIMIT = 65536;  // 64 KiB

class PayloadTrace {
  public:
    explicit PayloadTrace(std::string_view name) : name_(name) {}
    void chunk(std::span<const std::uint8_t> bytes);
    // The dump's last lines, a line with how many bytes came but were not
    // shown (only when some were not), and a line with how much of expected came.
    void finish(std::uint64_t expected);

  private:
    std::string name_;
    wire::HexDump dump_;
    std::uint64_t received_ = 0;
    std::uint64_t shown_ = 0;
};

// A file stream: one line when it starts, one when it ends; nothing between.
class StreamTrace {
  public:
    StreamTrace(std::string_view what, std::uint64_t bytes);
    void end(std::uint64_t bytes, std::uint64_t calls, std::string_view outcome) const;

  private:
    std::string what_;
    std::chrono::steady_clock::time_point started_;
};

// How the orderly close went; failure words a failed one.
void closed(const platform::CloseResult& result, std::string_view failure);

// Writes "exit N" and closes the trace; returns code.
int finish(int code);

}  // namespace wire_trace
