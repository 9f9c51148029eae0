/*
 * Joins user and password with a colon and stores their Base64 form in the request record. The
 * length test, credentials_fit, is separate and has to come before encode_credentials, which makes
 * no check of its own.
 */
#include "core/vxt/credentials.h"

namespace vxt {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    // Every started group of three bytes gives four characters: 4 bytes reserve (4 + 2) / 3 * 4 =
    // 8.
    encoded.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        encoded += alphabet[(group >> 18) & 63];
        encoded += alphabet[(group >> 12) & 63];
        encoded += alphabet[(group >> 6) & 63];
        encoded += alphabet[group & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // A missing second byte counts as zero bits. One byte left gives two characters and "==",
        // two give three and "=".
        const std::uint32_t group = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
        encoded += alphabet[(group >> 18) & 63];
        encoded += alphabet[(group >> 12) & 63];
        encoded += rest == 2 ? alphabet[(group >> 6) & 63] : '=';
        encoded += '=';
    }
    return encoded;
}

bool credentials_fit(std::string_view user, std::string_view password) {
    // The limit is (128 - 1) / 4 * 3 = 93 bytes, colon included.
    return user.size() + 1 + password.size() <= MAX_CREDENTIALS_TEXT;
}

void encode_credentials(std::string_view user, std::string_view password, VXT_REQ& record) {
    std::string text;
    text.reserve(user.size() + 1 + password.size());
    text.append(user).append(1, ':').append(password);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    wire::set(record, field::credentials, base64_encode({bytes, text.size()}));
}

}  // namespace vxt
