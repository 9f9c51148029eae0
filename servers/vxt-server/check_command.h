// vxt-server --check [--config FILE]: every file the server would read,
// checked as a start checks them, and nothing started.
//
// Error convention: check_server_files returns the exit status with the
// lines to print on standard error; it prints nothing itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vxt_server {

struct CheckOutcome {
    int status = 0;                  // 0 when every file is clean, 1 otherwise
    std::vector<std::string> lines;  // one per error: "vxt-server: FILE:LINE: KEYWORD: REASON"
};

// Loads the configuration at config_path, the users file and the TLS files
// it names, and loads the certificate and key as the server would.
CheckOutcome check_server_files(std::string_view config_path);

}  // namespace vxt_server
