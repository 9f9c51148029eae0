/*
 * Writes the transfer commands' text to standard output through C stdio, so the printing helpers
 * share one buffer and their output keeps the order of the calls.
 */
#include "core/vxt/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/socket_errors.h"

namespace vxt {

void print_line(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

void print_formatted(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fputc('\n', stdout);
}

void print_text(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void print_dot() {
    std::fputc('.', stdout);
    std::fflush(stdout);
}

void print_resolving(std::string_view host) {
    // A string_view need not end in a zero byte, so the precision, which must be an int, bounds
    // what is read.
    std::printf("Resolving hostname %.*s...\n", static_cast<int>(host.size()), host.data());
}

void print_text_chunk(std::span<const std::uint8_t> chunk) {
    const auto* text = reinterpret_cast<const char*>(chunk.data());
    // Without a zero byte strnlen stops at the chunk's size.
    std::fwrite(text, 1, ::strnlen(text, chunk.size()), stdout);
}

const char* socket_error_text(int error_number) {
    return platform::socket_error_text(error_number);
}

}  // namespace vxt
