// The VXT side: the server library's answers, for anyone on loopback, from
// and into the root.
#include <optional>
#include <string>

#include "core/server/vxt_service.h"
#include "tools/testserver/server.h"

namespace testserver {

void serve_vxt(Context& context, server::ClientConnection& connection) {
    const std::optional<vxt::VXT_REQ> request = server::read_vxt_request(connection);
    if (!request) {
        return;
    }
    const server::VxtService service{
        .limits = context.settings.limits,
        .journal = context.journal,
        .log = [&context](const std::string& line) { log(context, line); },
        .sessions_title = "VXT test server sessions at " + context.settings.address,
        .status_title = "VXT test server status at " + context.settings.address,
    };
    // No credentials: the loopback network is the whole of who may connect.
    const server::Decision decision{.root = context.root,
                                    .may_download = true,
                                    .may_upload = true,
                                    .report = std::nullopt,
                                    .max_upload = UINT64_MAX,
                                    .free_space_floor = 0,
                                    .free_space = {}};
    server::answer_vxt(service, decision, connection, *request);
}

}  // namespace testserver
