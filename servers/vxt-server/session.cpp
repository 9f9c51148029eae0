// The session: started by the monitor once a login is decided, it takes the
// data's identity, shut in the user's root, and serves the one request
// through the server library, in the clear on the client's own socket (so
// that a download goes out with sendfile) or on the relay's end under TLS.
#include <optional>
#include <string>
#include <utility>

#include "core/server/client_connection.h"
#include "core/server/journal.h"
#include "core/server/vxt_service.h"
#include "platform/directory.h"
#include "platform/server_process.h"
#include "platform/server_socket.h"
#include "platform/tls_server.h"
#include "servers/vxt-server/channel.h"
#include "servers/vxt-server/processes.h"

namespace vxt_server {
namespace {

constexpr int MONITOR_LIMIT_MS = 60'000;

// The user's root, held open: "/" once the process is shut in it.
platform::Directory open_root(const SessionStart& start) {
    if (!start.change_identity) {
        return platform::open_directory(start.root);
    }
    const platform::IdentityDrop drop = platform::drop_identity(start.data_user, start.root);
    if (drop.outcome != platform::IdentityDrop::Outcome::dropped) {
        return {};
    }
    return platform::open_directory("/");
}

}  // namespace

int run_session() {
    const platform::Socket channel(CHANNEL_FD);
    Received first = receive(channel, MONITOR_LIMIT_MS, 1);
    const std::optional<SessionStart> start = decode_session_start(first.message);
    if (!start || first.fds.size() != 1) {
        return 1;
    }
    platform::Socket client(first.fds[0].release());
    platform::set_file_mask(start->umask);
    const platform::Directory root = open_root(*start);
    server::Opened opened =
        server::open_connection(start->limits, platform::TlsServerContext{}, std::move(client));
    if (!opened.connection) {
        return 1;
    }
    server::Journal journal;  // the monitor's holds the sessions
    const server::VxtService service{.limits = start->limits,
                                     .journal = journal,
                                     .log = [](const std::string&) {},
                                     .sessions_title = {},
                                     .status_title = {}};
    // A root that cannot be opened allows nothing: the request is refused.
    const bool usable = root.fd.valid();
    const server::Decision decision{.root = root,
                                    .may_download = usable && start->may_download,
                                    .may_upload = usable && start->may_upload,
                                    .report = std::nullopt,
                                    .max_upload = start->max_upload,
                                    .free_space_floor = start->free_space_floor,
                                    .free_space = [](const platform::Directory& directory) {
                                        return platform::free_space(directory);
                                    }};
    const server::Answer answer =
        server::answer_vxt(service, decision, *opened.connection, start->request);
    server::close_connection(*opened.connection);
    const bool told =
        send(channel, encode(SessionEnd{answer.status, answer.bytes, answer.journal_line}));
    return told ? 0 : 1;
}

}  // namespace vxt_server
