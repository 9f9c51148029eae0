// RFC 4648 Base64, the one encoder and decoder of every layer: the request's
// credentials, a key pin's text, and its reading from the configuration.
// Pure functions: no system call, nothing to fail but the decoder's input.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The padded encoding, on one line.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// The bytes of text in its one canonical spelling: whole quartets of the
// standard alphabet, padding only at the end, unused bits clear. None for
// anything else, whitespace included.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace platform
