#include "core/vxt/credentials.h"

#include <cstdint>

#include "platform/base64.h"

namespace vxt {

bool credentials_fit(std::string_view user, std::string_view password) {
    // The limit is (128 - 1) / 4 * 3 = 93 bytes, colon included.
    return user.size() + 1 + password.size() <= MAX_CREDENTIALS_TEXT;
}

void encode_credentials(std::string_view user, std::string_view password, VXT_REQ& record) {
    std::string text;
    text.reserve(user.size() + 1 + password.size());
    text.append(user).append(1, ':').append(password);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    wire::set(record, field::credentials, platform::base64_encode({bytes, text.size()}));
}

}  // namespace vxt
