// Lines as one text, each with its line end, so that a test can compare
// them with a literal and show the difference whole.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testing_support {

inline std::string joined_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// A Windows program's output, whose lines end in CR LF: checked (unless
// other writers' lines may come between, in LF), then given with LF line
// ends as the tests expect them.
inline std::string with_line_feeds(const std::string& text, bool bare_line_feeds_allowed = false) {
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;  // the LF that follows is kept
        }
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r') && !bare_line_feeds_allowed) {
            ADD_FAILURE() << "a line ends in a bare LF at byte " << i << " of:\n" << text;
        }
        lines += text[i];
    }
    return lines;
}

}  // namespace testing_support
