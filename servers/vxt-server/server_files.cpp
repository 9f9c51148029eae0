/*
 * Reads the configuration, the users file and the TLS files, and turns whatever goes wrong into
 * error lines beside the values. load_server_files runs the configuration first because its
 * settings name the paths of the other files. Each file passes through read_judged, which gives
 * either a text or one error. Callers have to look at the error list before using the values,
 * since partly read ones are returned with it.
 */
#include "servers/vxt-server/server_files.h"

#include "core/tls_config/host_settings.h"
#include "platform/config_file.h"

namespace vxt_server {
namespace {

// The one judgement: the file read whole once its owner and mode pass on
// the open descriptor; "PATH: REASON" when they do not.
struct Judged {
    std::string text;
    std::string error;
    bool missing = false;
};
Judged read_judged(std::string_view path, platform::ConfigAccess access) {
    platform::ConfigFile read = platform::read_config_file(path, access);
    if (read.problem != platform::ConfigProblem::none) {
        // missing tells an absent file from one refused for another reason; load_users hands it
        // on, while load_server_conf treats both alike.
        return {{},
                std::string(path) + ": " + tls_config::reason_of(read),
                read.problem == platform::ConfigProblem::missing};
    }
    return {std::move(read.text), {}};
}

}  // namespace

LoadedConf load_server_conf(std::string_view path) {
    Judged read = read_judged(path, platform::ConfigAccess::shared);
    if (!read.error.empty()) {
        return {{}, {std::move(read.error)}};
    }
    ParsedConf parsed = parse_server_conf(read.text);
    LoadedConf loaded{std::move(parsed.settings), {}};
    for (const ConfFault& fault : parsed.faults) {
        loaded.errors.push_back(conf_fault_line(path, fault));
    }
    return loaded;
}

LoadedUsers load_users(std::string_view path) {
    Judged read = read_judged(path, platform::ConfigAccess::private_);
    if (!read.error.empty()) {
        return {{}, {std::move(read.error)}, read.missing};
    }
    LoadedUsers loaded{parse_users(read.text), {}};
    for (const UsersFault& fault : loaded.users.faults) {
        loaded.errors.push_back(std::string(path) + ":" + std::to_string(fault.line) + ": " +
                                fault.reason);
    }
    return loaded;
}

LoadedTls load_tls_files(const Settings& settings) {
    LoadedTls loaded;
    if (settings.tls_cert.empty() && settings.tls_key.empty()) {
        return loaded;
    }
    Judged cert = read_judged(settings.tls_cert, platform::ConfigAccess::shared);
    Judged key = read_judged(settings.tls_key, platform::ConfigAccess::private_);
    // Both files are judged before either error ends the work, so a bad certificate and a bad key
    // are reported together. The texts move over only when both passed, so one is never returned
    // without the other.
    for (Judged* read : {&cert, &key}) {
        if (!read->error.empty()) {
            loaded.errors.push_back(std::move(read->error));
        }
    }
    if (loaded.errors.empty()) {
        loaded.cert_pem = std::move(cert.text);
        loaded.key_pem = std::move(key.text);
    }
    return loaded;
}

ServerFiles load_server_files(std::string_view config_path) {
    ServerFiles files;
    LoadedConf conf = load_server_conf(config_path);
    files.settings = std::move(conf.settings);
    files.errors = std::move(conf.errors);
    if (!files.errors.empty()) {
        return files;
    }
    // Errors here do not stop the TLS files from being read: one load reports the faults of both.
    LoadedUsers users = load_users(files.settings.users_file);
    files.users = std::move(users.users);
    files.errors = std::move(users.errors);
    files.tls = load_tls_files(files.settings);
    files.errors.insert(files.errors.end(), files.tls.errors.begin(), files.tls.errors.end());
    return files;
}

}  // namespace vxt_server
