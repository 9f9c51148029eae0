/*
 * Breaks configuration text down in stages: config_lines cuts it into lines, split_words turns one
 * line into words, and decimal_value and parse_port read numbers out of a word. Input that breaks
 * a rule gives nullopt rather than a partial result, and the caller words the error. The functions
 * share no state.
 */
#include "core/tls_config/config_words.h"

#include <algorithm>

namespace tls_config {
namespace {

constexpr std::string_view UNKNOWN_KEYWORD = "unknown keyword";

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

bool same_letters(std::string_view a, std::string_view b) {
    // The size test comes first because std::equal takes its length from a alone and would read
    // past the end of a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

std::string unknown_keyword(std::string_view word) {
    const bool quoted = word.empty() || word.find(' ') != std::string_view::npos;
    std::string text(UNKNOWN_KEYWORD);
    text += quoted ? " \"" : " ";
    for (const char c : word) {
        // Where char is signed, a byte such as 0xE2 is negative, so the range test and the digit
        // look-up need the unsigned value; 0xE2 becomes \E2.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            text += c;
        } else {
            constexpr std::string_view DIGITS = "0123456789ABCDEF";
            text += {'\\', DIGITS[byte >> 4], DIGITS[byte & 0xF]};
        }
    }
    if (quoted) {
        text += '"';
    }
    return text;
}

std::optional<Words> split_words(std::string_view line) {
    Words words;
    std::size_t at = 0;
    // The whole line is tested before any word is taken, so a control character inside a comment
    // makes the line malformed too. Bytes from 0x80 up pass.
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
            return std::nullopt;
        }
    }
    while (true) {
        while (at < line.size() && is_blank(line[at])) {
            ++at;
        }
        // Only a '#' where a word would start is seen here: a#b stays one word, and so does "#b"
        // in quotes.
        if (at == line.size() || line[at] == '#') {
            return words;
        }
        if (line[at] == '"') {
            // The closing quote must end the word, so "a"b is malformed, while "" gives an empty
            // word.
            const auto close = line.find('"', at + 1);
            if (close == std::string_view::npos ||
                (close + 1 < line.size() && !is_blank(line[close + 1]))) {
                return std::nullopt;
            }
            words.emplace_back(line.substr(at + 1, close - at - 1));
            at = close + 1;
            continue;
        }
        const std::size_t start = at;
        while (at < line.size() && !is_blank(line[at])) {
            if (line[at] == '"') {
                return std::nullopt;
            }
            ++at;
        }
        words.emplace_back(line.substr(start, at - start));
    }
}

std::optional<std::uint64_t> decimal_value(std::string_view text) {
    // Nineteen nines are still below 2^64, so the sum cannot overflow. Leading zeros count as
    // digits: 0080 is 80.
    if (text.empty() || text.size() > 19) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
    const auto value = decimal_value(text);
    if (!value || *value < 1 || *value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*value);
}

std::vector<std::string_view> config_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        // Empty lines are kept so that line numbers stay right, but a final newline adds no
        // further line. The results are views into text and must not outlive it.
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);  // written on Windows
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace tls_config
