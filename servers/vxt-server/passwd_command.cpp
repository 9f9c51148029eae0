/*
 * Adds a user to the users file or changes a password there. run_passwd turns the words into a
 * PasswdRequest, loads the configuration that names the users file, obtains the password and hands
 * everything to set_password, which hashes it and rewrites the file under a lock. Each step
 * reports failure as text and the next one runs only when there is none, so a wrong command line
 * or configuration is reported before a password is asked for.
 */
#include "servers/vxt-server/passwd_command.h"

#include <iostream>

#include "platform/password_hash.h"
#include "platform/private_file.h"
#include "servers/vxt-server/server_files.h"

namespace vxt_server {
namespace {

constexpr std::string_view USAGE =
    "usage: vxt-server passwd NAME [--directory DIR] [--stdin] [--config FILE]";

// A password held for as long as the command needs it, wiped when it goes.
struct Secret {
    std::string text;
    Secret() = default;
    explicit Secret(std::string value) : text(std::move(value)) {}
    // Deleting the copies also leaves the struct without implicit moves, so a ReadPassword cannot
    // be moved out of a function either. That is why read_password fills one that its caller owns.
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { platform::wipe_secret(text); }
};

struct ReadPassword {
    Secret password;
    std::string error;
};

// Once from standard input; twice from the terminal, the two the same.
void read_password(bool from_stdin, ReadPassword& read) {
    if (from_stdin) {
        platform::SecretLine line = platform::read_secret_from_input();
        read.error = std::move(line.error);
        // Without a line the password stays empty, and set_password turns an empty one down even
        // if no error text came with it.
        if (line.line) {
            read.password.text = std::move(*line.line);
        }
        return;
    }
    platform::SecretLine first = platform::read_secret_from_terminal("Password: ");
    if (!first.line) {
        read.error = std::move(first.error);
        return;
    }
    read.password.text = std::move(*first.line);
    platform::SecretLine again = platform::read_secret_from_terminal("Again: ");
    const Secret second(again.line ? std::move(*again.line) : std::string());
    if (!again.line) {
        read.error = std::move(again.error);
    } else if (second.text != read.password.text) {
        // The first entry is still in read.password here, so a caller must look at error before
        // using the password.
        read.error = "the two passwords differ";
    }
}

}  // namespace

PasswdRequest read_passwd_args(std::span<const std::string_view> args,
                               std::string_view default_config) {
    PasswdRequest request;
    request.config_path = default_config;
    bool named = false;
    for (std::size_t at = 0; at < args.size(); ++at) {
        const std::string_view arg = args[at];
        const bool takes_value = arg == "--directory" || arg == "--config";
        // Tested before the ++at below, which would otherwise step past the end: for "bob
        // --config", at is 1 and 1 + 1 equals the size 2. A value is taken as it stands, even one
        // that begins with a dash.
        if (takes_value && at + 1 == args.size()) {
            request.error = std::string(arg) + " needs a value";
            return request;
        }
        if (arg == "--directory") {
            request.directory = std::string(args[++at]);
        } else if (arg == "--config") {
            request.config_path = args[++at];
        } else if (arg == "--stdin") {
            request.from_stdin = true;
        } else if (arg.starts_with('-') || named) {
            // Reached by an unknown option, a second name or a lone "-".
            request.error = "unexpected " + std::string(arg);
            return request;
        } else {
            request.name = arg;
            // Kept apart from request.name being empty, so that an empty argument counts as a name
            // given and is judged by valid_user_name.
            named = true;
        }
    }
    if (!named) {
        request.error = "no user name";
    } else if (!valid_user_name(request.name)) {
        request.error = "not a user name: " + request.name +
                        " (1 to 63 letters, digits, '.', '_', '-' or '@', not anonymous)";
    } else if (request.directory &&
               (request.directory->empty() || !valid_user_directory(*request.directory))) {
        request.error = "the directory must be an absolute path";
    }
    return request;
}

std::string set_password(std::string_view users_path, const PasswdRequest& request,
                         std::string_view password) {
    if (password.empty()) {
        return "an empty password is no password";
    }
    // The lock lives until the function returns, so it covers the load, the hashing and the
    // replacement.
    const platform::FileLock lock = platform::lock_beside(users_path);
    if (!lock.error.empty()) {
        return lock.error;
    }
    // Read under the lock: another passwd's change is in what is rewritten.
    const LoadedUsers loaded = load_users(users_path);
    // A missing file is no obstacle, even with errors reported. Other errors stop the command,
    // because the new file is built from loaded.users.entries alone and whatever the loader did
    // not take in would be lost.
    if (!loaded.errors.empty() && !loaded.missing) {
        std::string error = loaded.errors.front();
        return error.append(" (the file is left as it is)");
    }
    std::optional<std::string> hash = platform::make_password_hash(password);
    if (!hash) {
        return "cannot make a password hash";
    }
    // The null pointer tells with_user that no --directory was given.
    const auto entries = with_user(loaded.users.entries, request.name, *hash,
                                   request.directory ? &*request.directory : nullptr);
    return platform::replace_private_file(users_path, format_users(entries));
}

int run_passwd(std::span<const std::string_view> args, std::string_view default_config) {
    const PasswdRequest request = read_passwd_args(args, default_config);
    if (!request.error.empty()) {
        std::cerr << "vxt-server passwd: " << request.error << "\n" << USAGE << "\n";
        return 2;
    }
    const LoadedConf conf = load_server_conf(request.config_path);
    if (!conf.errors.empty()) {
        for (const std::string& error : conf.errors) {
            std::cerr << "vxt-server: " << error << "\n";
        }
        return 1;
    }
    // Declared here so that the password outlives the view passed to set_password and is wiped on
    // every return below.
    ReadPassword read;
    read_password(request.from_stdin, read);
    if (!read.error.empty()) {
        std::cerr << "vxt-server passwd: " << read.error << "\n";
        return 1;
    }
    const std::string error = set_password(conf.settings.users_file, request, read.password.text);
    if (!error.empty()) {
        std::cerr << "vxt-server passwd: " << error << "\n";
        return 1;
    }
    return 0;
}

}  // namespace vxt_server
