// Console lines of the transfer commands. Everything goes to standard output.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vxt {

void print_line(std::string_view text);
[[gnu::format(printf, 1, 2)]] void print_formatted(const char* format, ...);
void print_resolving(std::string_view host);

// Writes a received chunk of report text: its bytes up to the first zero byte.
void print_text_chunk(std::span<const std::uint8_t> chunk);

// The text of a socket error number, "Unknown error" for a number the
// socket layer does not define.
const char* socket_error_text(int error_number);

}  // namespace vxt
