// The server side of the VXT protocol: the request record read whole, and
// the answer to it (the session and status reports, a download's stream,
// an upload put in place when whole), each with the status of the table in
// statuses.h. Who the client is and what it may do is its caller's
// business: the caller hands over the root and the decision.
#pragma once

#include <cstdint>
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
    // The report a session query or server request is given, when the
    // caller made it; otherwise the journal's.
    std::optional<std::string> report;
    // An upload larger than this, or one that would leave less free space
    // than free_space_floor where it lands, is refused before its data.
    std::uint64_t max_upload = UINT64_MAX;
    std::uint64_t free_space_floor = 0;
    // The free space beneath a directory, none when it cannot be told;
    // unset: the floor is not looked at.
    std::function<std::optional<std::uint64_t>(const platform::Directory&)> free_space;
};

// What one request came to: the status replied (disk full instead for an
// upload whose data could not be written), the bytes of the file moved, and
// the journal's line (empty when nothing moved).
struct Answer {
    std::uint16_t status = 0;
    std::uint64_t bytes = 0;
    std::string journal_line;
};

// The request record, received whole before the connection's request
// deadline; none when the client closed, failed or was too slow first.
std::optional<vxt::VXT_REQ> read_vxt_request(ClientConnection& connection);

// Answers one request as decision allows, and journals what moved.
Answer answer_vxt(const VxtService& service, const Decision& decision, ClientConnection& connection,
                  const vxt::VXT_REQ& request);

}  // namespace server
