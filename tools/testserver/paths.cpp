// Confines request paths to a directory: no absolute paths, no "..", and no
// symbolic link that leads out.
#include "tools/testserver/server.h"

namespace testserver {
namespace {

constexpr std::size_t NAME_LIMIT = 255;

// Paths here are checked in one form on every system: a slash separates
// directories, and a backslash is one too (the system takes either).
std::string with_slashes(std::string path) {
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    return path;
}

std::string real_path(const std::string& path) {
    return with_slashes(platform::real_path(path).value_or(""));
}

// Rooted, or on a drive ("/x", "c:x"): never below the root.
bool absolute(const std::string& path) {
    return path.front() == '/' || (path.size() >= 2 && path[1] == ':');
}

bool inside(const std::string& root_real, const std::string& candidate) {
    return candidate.size() > root_real.size() &&
           candidate.compare(0, root_real.size(), root_real) == 0 &&
           (root_real == "/" || candidate[root_real.size()] == '/');
}

}  // namespace

ResolvedPath resolve_below(const std::string& root_real_as_given, const std::string& request_path,
                           bool must_exist) {
    const std::string root_real = with_slashes(root_real_as_given);
    const ResolvedPath refused{{}, true};
    const std::string relative = with_slashes(request_path);
    if (relative.empty() || absolute(relative)) {
        return refused;
    }
    std::size_t start = 0;
    while (start <= relative.size()) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        const std::string part = relative.substr(start, end - start);
        if (part == "..") {
            return refused;
        }
        start = end + 1;
    }
    const std::string joined = root_real + "/" + relative;
    if (must_exist) {
        const std::string resolved = real_path(joined);
        if (resolved.empty()) {
            return {};  // missing
        }
        return inside(root_real, resolved) ? ResolvedPath{resolved, false} : refused;
    }
    // A new file: its directory must resolve inside the root, and the name
    // must not be a link.
    const std::size_t slash = joined.rfind('/');
    const std::string directory = real_path(joined.substr(0, slash));
    const std::string name = joined.substr(slash + 1);
    if (directory.empty()) {
        return {};  // missing directory
    }
    if (name.empty() || (directory != root_real && !inside(root_real, directory))) {
        return refused;
    }
    if (name.size() > NAME_LIMIT) {
        return {{}, false, true};  // no file system here takes it
    }
    const std::string target = directory + "/" + name;
    return platform::exists_as_other_than_file(target) ? refused : ResolvedPath{target, false};
}

}  // namespace testserver
