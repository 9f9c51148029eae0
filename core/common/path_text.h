// Paths as text, the same on every system: the separators, the length limit
// and the small edits the programs make to a path they were given. What asks
// the system about a path (its native form) is in platform/files.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

// The longest path kept: a longer one is cut to this many characters.
inline constexpr std::size_t MAX_PATH_LENGTH = 259;

// Either kind of separator: a backslash separates directories on every system.
inline bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// What follows the last separator (the whole path when it has none).
inline std::string_view last_component(std::string_view path) {
    const auto separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// Removes one trailing separator where the file system needs that, keeping
// it on short paths such as a root directory.
inline void trim_trailing_separator(std::string& path) {
    if (path.empty() || !is_separator(path.back())) {
        return;
    }
    if (path.size() >= 4 || path == "../" || path == "./") {
        path.pop_back();
    }
}

// Appends '/' (when the path has one) or '\' unless the path is empty or
// already ends with a separator.
inline void append_path_separator(std::string& path) {
    if (path.empty() || is_separator(path.back())) {
        return;
    }
    path += path.find('/') != std::string::npos ? '/' : '\\';
}

inline void slashes_to_backslashes(std::string& text) {
    for (char& c : text) {
        if (c == '/') {
            c = '\\';
        }
    }
}

inline void backslashes_to_slashes(std::string& text) {
    for (char& c : text) {
        if (c == '\\') {
            c = '/';
        }
    }
}

}  // namespace common
