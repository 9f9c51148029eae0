// vxt-server passwd NAME [--directory DIR] [--stdin] [--config FILE]: adds
// a user to the users file or changes one's password (and directory).
//
// Error convention: the steps return values with an error text (empty on
// success); run_passwd returns the exit status (0 done, 1 failed, 2 wrong
// command line) and writes its lines to standard error.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vxt_server {

struct PasswdRequest {
    std::string name;
    std::optional<std::string> directory;  // none: the entry's stays (a new one's: the pattern's)
    bool from_stdin = false;
    std::string config_path;  // the server.conf that names the users file
    std::string error;        // a wrong command line: what is wrong
};

// The words after "passwd"; default_config when no --config is given.
PasswdRequest read_passwd_args(std::span<const std::string_view> args,
                               std::string_view default_config);

// Sets name's hash for password in the users file at users_path, under
// the lock beside it, the file rewritten whole. A users file that is
// missing is created; one with faults is left alone.
std::string set_password(std::string_view users_path, const PasswdRequest& request,
                         std::string_view password);

// The whole command: reads the configuration for the users file, reads the
// password (twice from a terminal, once from standard input), then
// set_password.
int run_passwd(std::span<const std::string_view> args, std::string_view default_config);

}  // namespace vxt_server
