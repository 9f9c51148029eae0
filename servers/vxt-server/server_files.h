// The server's files read through one judgement: server.conf, the users
// file and the TLS certificate and key, each opened once and judged on the
// open descriptor as tls.conf's files are (owner the caller or root, which
// covers the service's own user when it runs as one; written by no one
// else; the users file and the key read by no one else either).
//
// Error convention: each load returns what it read with its error lines,
// "FILE: REASON" for a file that cannot be used and "FILE:LINE: ..." for
// each fault in one; what it read is to be used only when there are none.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "servers/vxt-server/server_conf.h"
#include "servers/vxt-server/users_file.h"

namespace vxt_server {

inline constexpr std::string_view DEFAULT_CONFIG_PATH = "/etc/vxt/server.conf";

struct LoadedConf {
    Settings settings;
    std::vector<std::string> errors;
};
// A configuration that is missing is an error too: the server starts from a
// file an administrator wrote, never from defaults alone.
LoadedConf load_server_conf(std::string_view path);

struct LoadedUsers {
    Users users;
    std::vector<std::string> errors;
    bool missing = false;  // no file at path (errors holds that too)
};
LoadedUsers load_users(std::string_view path);

// The PEM texts of the certificate chain and the key the settings name
// (both empty when they name none), read once from the judged descriptors.
struct LoadedTls {
    std::string cert_pem;
    std::string key_pem;
    std::vector<std::string> errors;
};
LoadedTls load_tls_files(const Settings& settings);

// Everything a start (or a reread on SIGHUP) needs, in that order; the users
// file and the TLS files are read only when the configuration is clean.
struct ServerFiles {
    Settings settings;
    Users users;
    LoadedTls tls;
    std::vector<std::string> errors;
};
ServerFiles load_server_files(std::string_view config_path);

}  // namespace vxt_server
