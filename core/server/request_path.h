// A request's path as a server takes it, before anything is opened beneath
// its root.
#pragma once

#include <string>
#include <string_view>

namespace server {

// With slashes: refused when empty, absolute or holding "..", before
// anything is opened. What it names is then opened beneath the root
// directory (platform/directory.h), which refuses any link that leads out.
struct RequestPath {
    std::string relative;
    std::string directory;  // all but the last component
    std::string name;       // the last component
    bool refused = false;
    bool name_too_long = false;  // a name of more than 255 characters
};
RequestPath check_request_path(std::string_view request_path);

// True for the error of an open beneath the root that would have left it.
bool leads_out(int error);

}  // namespace server
