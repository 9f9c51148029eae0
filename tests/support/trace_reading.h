// Reading a wire trace back: its lines, and the bytes its hex dumps show,
// decoded from the canonical `hexdump -C` form (offset, sixteen bytes, the
// "*" of squeezed lines, the closing offset) without the programs' code.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

inline std::vector<std::string> trace_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The text of the trace's "tls: " event lines, after their time column.
inline std::vector<std::string> tls_lines(const std::string& trace) {
    static const std::regex event(R"(\* [0-9:.]{15} tls: (.*))");
    std::vector<std::string> found;
    for (const std::string& line : trace_lines(trace)) {
        std::smatch match;
        if (std::regex_match(line, match, event)) {
            found.push_back(match[1]);
        }
    }
    return found;
}

inline std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the trace shows going one way: the bytes of the dumps under its
// headers ("> " sent, "< " received), in order, and the sum of the counts
// the headers give.
struct TracedBytes {
    std::vector<std::uint8_t> bytes;
    std::size_t counted = 0;
    int headers = 0;
};

inline bool is_hex_offset(const std::string& text) {
    return text.size() == 8 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

inline TracedBytes traced_bytes(const std::string& trace, char way) {
    TracedBytes traced;
    bool mine = false;
    std::vector<std::uint8_t> dump;  // the dump under way, from its offset 0
    std::vector<std::uint8_t> last_line;
    bool squeezed = false;
    const auto close_dump = [&] {
        if (mine) {
            traced.bytes.insert(traced.bytes.end(), dump.begin(), dump.end());
        }
        dump.clear();
    };
    for (const std::string& line : trace_lines(trace)) {
        if (line.size() > 2 && (line[0] == '>' || line[0] == '<') && line[1] == ' ') {
            const bool now_mine = line[0] == way;
            if (now_mine) {
                ++traced.headers;
                const std::size_t bytes_word = line.rfind(" bytes");
                const std::size_t count_start = line.rfind(' ', bytes_word - 1) + 1;
                traced.counted += std::strtoul(
                    line.substr(count_start, bytes_word - count_start).c_str(), nullptr, 10);
            }
            if (now_mine != mine) {
                close_dump();
            }
            mine = now_mine;
            continue;
        }
        if (line == "*") {
            squeezed = true;
            continue;
        }
        if (line.size() < 8 || !is_hex_offset(line.substr(0, 8))) {
            continue;
        }
        const std::size_t offset = std::strtoul(line.substr(0, 8).c_str(), nullptr, 16);
        if (offset == 0) {
            close_dump();
        }
        while (squeezed && dump.size() < offset) {
            dump.insert(dump.end(), last_line.begin(), last_line.end());
        }
        squeezed = false;
        if (line.size() == 8) {
            continue;  // the closing offset
        }
        last_line.clear();
        for (std::size_t column = 10; column + 2 <= line.size() && line[column] != '|';
             column += 3) {
            if (line[column] == ' ') {
                ++column;  // the gap between the two groups of eight
                if (line[column] == ' ' || line[column] == '|') {
                    break;
                }
            }
            last_line.push_back(static_cast<std::uint8_t>(
                std::strtoul(line.substr(column, 2).c_str(), nullptr, 16)));
        }
        dump.insert(dump.end(), last_line.begin(), last_line.end());
    }
    close_dump();
    return traced;
}

}  // namespace testing_support
