// The request of a download or an upload: the fields the two share.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/transfer/session.h"
#include "core/transfer/vxt_req.h"

namespace vxtcopy {

// Sets the command, credentials, program, user, local identity and remote
// path of a zero-filled record.
void fill_transfer_request(vxt::VXT_REQ& record, std::uint16_t command,
                           std::string_view remote_path, std::string_view user,
                           std::string_view password, const vxt::Session& session);

}  // namespace vxtcopy
