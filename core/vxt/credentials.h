// The credentials of a download or upload request: Base64 of user:password.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/vxt/vxt_req.h"

namespace vxt {

// The longest user name, colon and password whose Base64 form fits the field.
inline constexpr std::size_t MAX_CREDENTIALS_TEXT = (CREDENTIALS_WIDTH - 1) / 4 * 3;

bool credentials_fit(std::string_view user, std::string_view password);

// Fills the record's credentials with Base64 of user, ':' and password.
void encode_credentials(std::string_view user, std::string_view password, VXT_REQ& record);

}  // namespace vxt
