// The words of a configuration line, as every configuration file of ours
// writes them (tls.conf, server.conf): blanks between words, "double
// quotes" keep a blank inside one word, a word that starts with '#' begins a
// comment; keywords in either case.
//
// Error convention: split_words returns nothing for a malformed line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tls_config {

using Words = std::vector<std::string>;

// The words of a line, or nothing when the line is malformed: a control
// character, a quote inside a word, or a quote left open.
std::optional<Words> split_words(std::string_view line);

// The text's lines, a carriage return before a newline taken off (a file
// written on Windows), counted from 1.
std::vector<std::string_view> config_lines(std::string_view text);

// Whether a and b are the same but for the case of ASCII letters.
bool same_letters(std::string_view a, std::string_view b);

// "unknown keyword WORD", every byte of the word outside printable ASCII as
// \XX: a keyword is ASCII, and a look-alike (a hyphen pasted as U+2010)
// must not show as the keyword it resembles. A word that is empty or holds
// a blank (it was quoted) is shown in its quotes.
std::string unknown_keyword(std::string_view word);

// The value of 1 to 19 decimal digits and nothing else; none otherwise.
std::optional<std::uint64_t> decimal_value(std::string_view text);

// A port of 1 to 65535 in decimal digits alone; none otherwise.
std::optional<std::uint16_t> parse_port(std::string_view text);

}  // namespace tls_config
