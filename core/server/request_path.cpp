#include "core/server/request_path.h"

#include <algorithm>
#include <cerrno>

#include "core/common/path_text.h"

namespace server {
namespace {

constexpr std::size_t NAME_LIMIT = 255;

// Rooted, or on a drive ("/x", "c:x"): never below the root.
bool absolute(const std::string& path) {
    return path.front() == '/' || (path.size() >= 2 && path[1] == ':');
}

}  // namespace

RequestPath check_request_path(std::string_view request_path) {
    RequestPath checked;
    // One form on every system: a backslash separates directories too.
    checked.relative = request_path;
    common::backslashes_to_slashes(checked.relative);
    const std::string& relative = checked.relative;
    if (relative.empty() || absolute(relative)) {
        checked.refused = true;
        return checked;
    }
    std::size_t start = 0;
    while (start <= relative.size()) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        if (relative.compare(start, end - start, "..") == 0) {
            checked.refused = true;
            return checked;
        }
        start = end + 1;
    }
    const std::size_t slash = relative.rfind('/');
    checked.directory = slash == std::string::npos ? "" : relative.substr(0, slash);
    checked.name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    checked.refused = checked.name.empty() || checked.name == ".";
    checked.name_too_long = checked.name.size() > NAME_LIMIT;
    return checked;
}

bool leads_out(int error) {
    // ELOOP: a link the system will not follow beneath the root, or a loop.
    return error == EXDEV || error == ELOOP;
}

}  // namespace server
