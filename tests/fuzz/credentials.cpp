// The Base64 credentials of a request, read back with a decoder of their
// own, and any bytes through the one encoder and decoder and back.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/vxt/credentials.h"
#include "core/vxt/vxt_req.h"
#include "platform/base64.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// RFC 4648 Base64, strictly: whole quartets, padding only at the end.
std::optional<std::string> decode(std::string_view text) {
    // A character's position here is its six-bit value, from 'A' as 0 to '/' as 63. '=' is not in
    // it, so padding is found as npos and has to be told apart from a bad character below.
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Empty text passes this test and decodes to an empty string, as the encoding of no bytes
    // must.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        unsigned value = 0;
        int padding = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            const auto index = alphabet.find(c);
            // Padding counts only in the third or fourth place of the last quartet. Once one '='
            // is seen, the branch below refuses a letter after it: "QQ==" decodes to "A", while
            // "QQ=A" is refused.
            if (c == '=' && i + 4 == text.size() && j >= 2) {
                ++padding;
            } else if (index == std::string_view::npos || padding > 0) {
                return std::nullopt;
            }
            value = value << 6 | (index == std::string_view::npos ? 0 : unsigned(index));
        }
        // Four characters make 24 bits, and each '=' takes one byte off the end: "QUI=" gives
        // 0x414200 with one padding, so 'A' and 'B' are kept and the last byte is dropped.
        out += static_cast<char>(value >> 16);
        if (padding < 2) {
            out += static_cast<char>(value >> 8 & 0xFF);
        }
        if (padding < 1) {
            out += static_cast<char>(value & 0xFF);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto split = std::min(input.find('\0'), input.size());
    const std::string_view user = input.substr(0, split);
    const std::string_view password = input.substr(std::min(split + 1, input.size()));

    vxt::VXT_REQ record;
    vxt::encode_credentials(user, password, record);
    // Nothing written outside the field, and the field always ends in a zero.
    for (std::size_t i = 0; i < vxt::VXT_REQ_SIZE; ++i) {
        const bool in_field = i >= vxt::field::credentials.field.offset &&
                              i < vxt::field::credentials.field.offset + vxt::CREDENTIALS_WIDTH - 1;
        FUZZ_CHECK(in_field || record.bytes[i] == 0);
    }
    const std::string_view encoded = wire::get(record, vxt::field::credentials);
    const std::string text = std::string(user) + ":" + std::string(password);
    if (vxt::credentials_fit(user, password)) {
        FUZZ_CHECK(text.size() <= vxt::MAX_CREDENTIALS_TEXT);
        const auto decoded = decode(encoded);
        FUZZ_CHECK(decoded.has_value() && *decoded == text);
    } else {
        FUZZ_CHECK(text.size() > vxt::MAX_CREDENTIALS_TEXT);
    }
    const std::string whole = platform::base64_encode({data, size});
    FUZZ_CHECK(whole.size() == (size + 2) / 3 * 4);
    FUZZ_CHECK(decode(whole) == std::string(input));
    FUZZ_CHECK(platform::base64_decode(whole) == std::vector<std::uint8_t>(data, data + size));
    // Text that the strict decoder takes is the encoding of what it gives.
    if (const auto read = platform::base64_decode(input)) {
        FUZZ_CHECK(platform::base64_encode(*read) == input);
    }
    return 0;
}
