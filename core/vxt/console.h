// Console lines of the transfer commands. Everything goes to standard output.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// MinGW's printf (the one in use there) takes the C99 length letters, which
// the checker's plain "printf" would take for the system runtime's.
#if defined(__MINGW32__)
#define VXT_PRINTF_LIKE [[gnu::format(gnu_printf, 1, 2)]]
#else
#define VXT_PRINTF_LIKE [[gnu::format(printf, 1, 2)]]
#endif

namespace vxt {

void print_line(std::string_view text);
VXT_PRINTF_LIKE void print_formatted(const char* format, ...);
void print_resolving(std::string_view host);

// Writes text as it stands, with no line end added.
void print_text(std::string_view text);
// One progress dot, shown at once.
void print_dot();

// Writes a received chunk of report text: its bytes up to the first zero byte.
void print_text_chunk(std::span<const std::uint8_t> chunk);

// The text of a socket error number, "Unknown error" for a number the
// socket layer does not define.
const char* socket_error_text(int error_number);

}  // namespace vxt
