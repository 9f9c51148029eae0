#include "core/wire_trace/wire_trace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/wire/dotted.h"
#include "core/wire_trace/program_version.h"
#include "platform/process.h"
#include "platform/socket_errors.h"
#include "platform/trace.h"

namespace wire_trace {
namespace {

// Escaping is done here, so callers pass names as they came: a line feed inside one comes out as
// \0A.
std::string timed(char mark, std::string_view text) {
    std::string line(1, mark);
    line += ' ';
    line += platform::time_of_day_text(platform::trace_now());
    line += ' ';
    line += one_line(text);
    return line;
}

// The length of the well-formed UTF-8 sequence at the start of bytes, with
// its code point; 0 when none starts there.
struct Utf8Sequence {
    std::size_t length = 0;
    char32_t code_point = 0;
};

// bytes must not be empty, since its first byte is read unchecked. The lead byte gives the length
// and the top bits, and each further byte adds six: E2 82 AC starts with 2, goes to 0x82 and ends
// as 0x20AC, with length 3.
Utf8Sequence utf8_sequence_at(std::string_view bytes) {
    const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t code_point = 0;
    char32_t lowest = 0;
    // C0 and C1 are left out because they could only spell code points below 0x80, which take one
    // byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1Fu;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0Fu;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07u;
        lowest = 0x10000;
    } else {
        return {};
    }
    if (bytes.size() < length) {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0u) != 0x80) {
            return {};
        }
        code_point = (code_point << 6) | (byte(i) & 0x3Fu);
    }
    const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
    // lowest turns away forms longer than needed: E0 80 AF comes to 0x2F, below 0x800. F4 90 80 80
    // comes to 0x110000, past the last code point.
    if (code_point < lowest || code_point > 0x10FFFF || surrogate) {
        return {};
    }
    return {length, code_point};
}

// Meant for code points from multi-byte sequences: the first test then covers 0x80 to 0x9F, but it
// would also be true for printable ASCII, which one_line() judges by itself.
bool starts_a_line_or_controls(char32_t code_point) {
    return code_point <= 0x9F || code_point == 0x2028 || code_point == 0x2029;
}

void append_escaped(std::string& text, std::string_view bytes) {
    constexpr char DIGITS[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += '\\';
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 0x0F];
    }
}

// Nothing is escaped or timed here, so field lines must arrive ready to print.
void lines(const std::vector<std::string>& all) {
    for (const std::string& line : all) {
        platform::trace_line(line);
    }
}

std::string address_and_port(platform::Ipv4Address address, int port) {
    std::string text = wire::dotted_text(address);
    text += ':';
    text += std::to_string(port);
    return text;
}

}  // namespace

// Each turn takes one whole sequence or one byte off the front, so a broken sequence costs only
// its first byte: E2 followed by a line feed gives \E2\0A. A backslash is kept as it is, so the
// result is for reading, not for turning back.
std::string one_line(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text.front());
        std::size_t length = 1;
        bool keep = byte >= 0x20 && byte < 0x7F;
        if (byte >= 0x80) {
            const Utf8Sequence sequence = utf8_sequence_at(text);
            if (sequence.length != 0) {
                length = sequence.length;
                keep = !starts_a_line_or_controls(sequence.code_point);
            }
        }
        if (keep) {
            shown.append(text.substr(0, length));
        } else {
            append_escaped(shown, text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return shown;
}

std::string socket_error(int number) {
    std::string text = "socket error ";
    text += std::to_string(number);
    text += " (";
    text += platform::socket_error_text(number);
    text += ')';
    return text;
}

void start(std::string_view program) {
    const platform::TraceOpen opened = platform::open_trace();
    if (opened.wanted && !opened.open) {
        const std::string name(program);
        std::fprintf(stderr, "%s: cannot open the trace file %s named by VXT_TRACE: %s\n",
                     name.c_str(), opened.path.c_str(), std::strerror(opened.error));
        return;
    }
    if (!opened.open) {
        return;
    }
    std::string line = "# ";
    line += program;
    line += ' ';
    line += PROGRAM_VERSION;
    line += " pid ";
    line += std::to_string(platform::process_id());
    line += ' ';
    line += platform::utc_timestamp_text(platform::trace_now());
    platform::trace_line(line);
}

bool active() {
    return platform::trace_active();
}

void command_line(std::span<const std::string> words) {
    if (!active()) {
        return;
    }
    std::string line = "# command line:";
    for (const std::string& word : words) {
        line += ' ';
        line += one_line(word);
    }
    platform::trace_line(line);
}

std::vector<std::string> words_of(int argc, char** argv) {
    return {argv, argv + argc};
}

void event(std::string_view text) {
    if (active()) {
        platform::trace_line(timed('*', text));
    }
}

void event(std::initializer_list<std::string_view> parts) {
    if (!active()) {
        return;
    }
    // Parts are joined before escaping, so a character split between two of them is still seen
    // whole.
    std::string text;
    for (const std::string_view part : parts) {
        text += part;
    }
    event(text);
}

void lookup(std::string_view what, std::string_view name,
            std::optional<platform::Ipv4Address> address) {
    if (!active()) {
        return;
    }
    std::string text(what);
    text += ' ';
    text += name;
    text += ": ";
    if (address) {
        text += wire::dotted_text(*address);
    } else {
        text += "not found";
        // The name service need not leave a socket error.
        if (const int error = platform::sock_errno(); error != 0) {
            text += ", ";
            text += socket_error(error);
        }
    }
    event(text);
}

void connect_outcome(platform::Ipv4Address address, int port, bool connected,
                     std::string_view failure) {
    if (!active()) {
        return;
    }
    std::string text = "connect ";
    text += address_and_port(address, port);
    text += ": ";
    text += connected ? std::string_view("connected") : failure;
    event(text);
}

void record(Way way, std::string_view name, std::span<const std::uint8_t> bytes,
            const std::vector<std::string>& fields) {
    if (!active()) {
        return;
    }
    std::string header(name);
    header += ' ';
    header += std::to_string(bytes.size());
    header += " bytes";
    platform::trace_line(timed(static_cast<char>(way), header));
    lines(fields);
    lines(wire::hex_dump(bytes));
}

void transfer_end(Way way, std::string_view name, std::size_t count, long last,
                  std::size_t expected, std::string_view failure) {
    // A last of 0 is worded here and failure is then ignored; only a negative one uses failure.
    if (!active() || last > 0) {
        return;
    }
    std::string text(way == Way::sent ? "send of " : "receive of ");
    text += name;
    text += " ended after ";
    text += std::to_string(count);
    text += " of ";
    text += std::to_string(expected);
    text += " bytes: ";
    text += last == 0 ? std::string_view("connection closed by peer") : failure;
    event(text);
}

void PayloadTrace::chunk(std::span<const std::uint8_t> bytes) {
    if (!active()) {
        return;
    }
    // Counted before the limit is tested, so received_ covers the undumped bytes too. With 65000
    // bytes shown, a chunk of 1000 gets a header saying 1000 but only 536 bytes of dump; later
    // chunks are just counted.
    received_ += bytes.size();
    if (shown_ >= PAYLOAD_DUMP_LIMIT) {
        return;
    }
    std::string header = name_;
    header += ' ';
    header += std::to_string(bytes.size());
    header += " bytes";
    platform::trace_line(timed('<', header));
    const std::size_t room = static_cast<std::size_t>(PAYLOAD_DUMP_LIMIT - shown_);
    const std::span<const std::uint8_t> shown = bytes.first(std::min(bytes.size(), room));
    lines(dump_.add(shown));
    shown_ += shown.size();
}

void PayloadTrace::finish(std::uint64_t expected) {
    if (!active()) {
        return;
    }
    // The dump is ended first, so that its remaining lines stand before the totals.
    lines(dump_.finish());
    if (received_ > shown_) {
        std::string not_shown = name_;
        not_shown += ": ";
        not_shown += std::to_string(received_ - shown_);
        not_shown += " bytes received but not shown (the dump stops at ";
        not_shown += std::to_string(PAYLOAD_DUMP_LIMIT);
        not_shown += ")";
        event(not_shown);
    }
    std::string text = name_;
    text += ": ";
    text += std::to_string(received_);
    text += " of ";
    text += std::to_string(expected);
    text += " bytes received";
    event(text);
}

StreamTrace::StreamTrace(std::string_view what, std::uint64_t bytes) : what_(what) {
    if (!active()) {
        return;
    }
    // Set only under an active trace, and end() measures from it, so the trace must be started
    // before this object is made. The steady clock keeps the duration free of changes to the
    // system's time.
    started_ = std::chrono::steady_clock::now();
    std::string text = what_;
    text += " starts: ";
    text += std::to_string(bytes);
    text += " bytes announced";
    event(text);
}

void StreamTrace::end(std::uint64_t bytes, std::uint64_t calls, std::string_view outcome) const {
    if (!active()) {
        return;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started_);
    char seconds[32];
    const int length =
        std::snprintf(seconds, sizeof seconds, "%.6f", static_cast<double>(elapsed.count()) / 1e6);
    std::string text = what_;
    text += " ends: ";
    text += outcome;
    text += ", ";
    text += std::to_string(bytes);
    text += " bytes in ";
    text += std::to_string(calls);
    text += calls == 1 ? " call, " : " calls, ";
    // 1500000 microseconds print as 1.500000. A 64-bit count needs at most 21 characters, so the
    // buffer never cuts the text and length is its true size; a negative length, a failed format,
    // adds nothing.
    text.append(seconds, length > 0 ? static_cast<std::size_t>(length) : 0);
    text += " s";
    event(text);
}

void closed(const platform::CloseResult& result, std::string_view failure) {
    if (!active()) {
        return;
    }
    std::string text = "close: ";
    switch (result.end) {
        case platform::CloseEnd::clean:
            text += "the peer closed";
            break;
        case platform::CloseEnd::failed:
            text += failure;
            break;
        case platform::CloseEnd::timed_out:
            // Two cases share this end, and only the drained count tells them apart: at the limit
            // or above, the peer was still sending.
            text += result.drained >= platform::CLOSE_DRAIN_LIMIT
                        ? "the peer sent more than the drain takes"
                        : "the peer did not close in time";
            break;
    }
    text += ", drained ";
    text += std::to_string(result.drained);
    text += " bytes";
    event(text);
}

// The code comes back with or without a trace, so a caller can return this call's result directly.
int finish(int code) {
    if (active()) {
        std::string line = "exit ";
        line += std::to_string(code);
        platform::trace_line(line);
        platform::close_trace();
    }
    return code;
}

}  // namespace wire_trace
