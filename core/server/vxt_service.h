// The server side of the VXT protocol: the request record read whole, and
// the answer to it (the session and status reports, a download's stream,
// an upload put in place when whole), each with the status of the table in
// statuses.h. Who the client is and what it may do is its caller's
// business: the caller hands over the root and the decision.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/server/client_connection.h"
#include "core/server/journal.h"
#include "core/server/limits.h"
#include "core/vxt/vxt_req.h"
#include "platform/directory.h"

namespace server {

// Takes each line the server logs, called from the connections' threads.
using Log = std::function<void(const std::string& line)>;

// What stays the same for every connection a server takes.
struct VxtService {
    Limits limits;
    Journal& journal;
    Log log;
    std::string sessions_title;  // the session report's first line
    std::string status_title;    // the status report's first line
};

// The caller's decision for one request.
struct Decision {
    const platform::Directory& root;  // held open: paths are opened beneath it
    bool may_download = false;
    bool may_upload = false;
};

// The request record, received whole before the connection's request
// deadline; none when the client closed, failed or was too slow first.
std::optional<vxt::VXT_REQ> read_vxt_request(ClientConnection& connection);

// Answers one request as decision allows, and journals what moved.
void answer_vxt(const VxtService& service, const Decision& decision, ClientConnection& connection,
                const vxt::VXT_REQ& request);

}  // namespace server
