// The request of a download or an upload: the fields the two share.
#pragma once

#include <cstdint>

#include "commands/vxtcopy/url.h"
#include "core/vxt/session.h"
#include "core/vxt/vxt_req.h"

namespace vxtcopy {

// Sets the command, the URL's credentials, user and remote path, the
// program and the local identity of a zero-filled record.
void fill_transfer_request(vxt::VXT_REQ& record, std::uint16_t command, const VxtUrl& url,
                           const vxt::Session& session);

}  // namespace vxtcopy
