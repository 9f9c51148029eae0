// Lines as one text, each with its line end, so that a test can compare
// them with a literal and show the difference whole.
#pragma once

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

}  // namespace testing_support
