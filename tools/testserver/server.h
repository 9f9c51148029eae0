// The loopback test server: the server side of the VXT protocol (port 1235)
// and of the V peer protocol (ports 1234 and 1236), for demos, tests and
// benchmarks, on the server library (core/server). It never reads or
// writes outside the directories it is given.
#pragma once

#include <string>

#include "core/server/client_connection.h"
#include "core/server/journal.h"
#include "core/server/limits.h"
#include "platform/directory.h"
#include "platform/tls_server.h"

namespace testserver {

struct Settings {
    std::string address = "127.0.0.1";
    std::string root = ".";  // files served and uploaded
    std::string inbox;       // files sent with vsend; default: the root
    bool quiet = false;
    server::Limits limits;
    // With a certificate and key, every port speaks TLS.
    platform::TlsServerFiles tls;
};

struct Context {
    Settings settings;
    platform::Directory root;  // held open: paths are opened beneath it
    platform::Directory inbox;
    platform::TlsServerContext tls;  // valid() when every port speaks TLS
    server::Journal journal;
};

void log(const Context& context, const std::string& line);

void serve_vxt(Context& context, server::ClientConnection& connection);
void serve_peer(Context& context, server::ClientConnection& connection);

}  // namespace testserver
