// vxt-server: a VXT file server for a site's network.
//
//   vxt-server [--config FILE]            serve, in the foreground, logging on standard error
//   vxt-server --check [--config FILE]    check the files it would read, and exit
//   vxt-server passwd NAME [--directory DIR] [--stdin] [--config FILE]
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "platform/server_process.h"
#include "platform/socket.h"
#include "servers/vxt-server/check_command.h"
#include "servers/vxt-server/passwd_command.h"
#include "servers/vxt-server/processes.h"
#include "servers/vxt-server/server_files.h"

namespace {

constexpr const char* USAGE =
    "usage: vxt-server [--config FILE]\n"
    "       vxt-server --check [--config FILE]\n"
    "       vxt-server passwd NAME [--directory DIR] [--stdin] [--config FILE]\n";

int usage() {
    std::fputs(USAGE, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (!platform::start_process()) {
        return 1;
    }
    // Every mode holds a secret at some point: the key, the hashes, a password.
    if (!platform::keep_out_of_core_dumps()) {
        std::fputs("vxt-server: cannot keep the process out of core dumps\n", stderr);
        return 1;
    }
    // A send to a client that went away fails instead of ending the process.
    platform::sock_init();
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == vxt_server::PRELOGIN_MODE) {
        return vxt_server::run_prelogin();
    }
    if (args.size() == 1 && args[0] == vxt_server::SESSION_MODE) {
        return vxt_server::run_session();
    }
    if (!args.empty() && args[0] == "passwd") {
        return vxt_server::run_passwd(std::span(args).subspan(1), vxt_server::DEFAULT_CONFIG_PATH);
    }
    if (args.size() == 1 && args[0] == "--help") {
        std::fputs(USAGE, stdout);
        return 0;
    }
    std::string_view config = vxt_server::DEFAULT_CONFIG_PATH;
    bool check = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--check") {
            check = true;
        } else if (args[i] == "--config" && i + 1 < args.size()) {
            config = args[++i];
        } else {
            return usage();
        }
    }
    if (check) {
        const vxt_server::CheckOutcome outcome = vxt_server::check_server_files(config);
        for (const std::string& line : outcome.lines) {
            std::fprintf(stderr, "%s\n", line.c_str());
        }
        return outcome.status;
    }
    return vxt_server::run_monitor(config);
}
