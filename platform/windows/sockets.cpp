// Sockets and name resolution on Windows (Winsock 2), whose error numbers
// are already the classic socket layer's.
#include <algorithm>
#include <climits>
#include <memory>

#include <io.h>

#include "platform/detail/stream_detail.h"
#include "platform/full_io.h"
#include "platform/socket.h"
#include "platform/socket_errors.h"
#include "platform/windows/socket_detail.h"

namespace platform {
namespace {

thread_local int last_socket_error = 0;

// One call moves at most what an int counts.
int call_size(std::size_t size) {
    return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

}  // namespace

namespace detail {

long note_result(long result) {
    last_socket_error = result < 0 ? ::WSAGetLastError() : 0;
    return result;
}

void note_error(int error) {
    last_socket_error = error;
}

}  // namespace detail

using detail::handle_of;
using detail::make_address;
using detail::note_result;
using detail::to_handle;

void Socket::close() {
    if (valid()) {
        ::closesocket(static_cast<SOCKET>(descriptor_));
        descriptor_ = INVALID_SOCKET_HANDLE;
    }
}

int sock_init() {
    // A send on a closed connection gives an error here; no signal to ignore.
    WSADATA data;
    const int started = ::WSAStartup(MAKEWORD(2, 2), &data);
    last_socket_error = started;
    return started == 0 ? 0 : -1;
}

Socket create_stream_socket() {
    const SOCKET handle = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    note_result(handle == INVALID_SOCKET ? -1 : 0);
    return Socket(to_handle(handle));
}

int connect_socket(const Socket& socket, Ipv4Address address, std::uint16_t port) {
    const sockaddr_in server = make_address(address, port);
    const int result =
        ::connect(handle_of(socket), reinterpret_cast<const sockaddr*>(&server), sizeof server);
    return note_result(result) < 0 ? -1 : 0;
}

int shutdown_sending(const Socket& socket) {
    return note_result(::shutdown(handle_of(socket), SD_SEND)) < 0 ? -1 : 0;
}

long send_some(const Socket& socket, std::span<const std::uint8_t> bytes) {
    return note_result(::send(handle_of(socket), reinterpret_cast<const char*>(bytes.data()),
                              call_size(bytes.size()), 0));
}

long receive_some(const Socket& socket, std::span<std::uint8_t> buffer) {
    return note_result(::recv(handle_of(socket), reinterpret_cast<char*>(buffer.data()),
                              call_size(buffer.size()), 0));
}

int sock_errno() {
    return socket_error_number(last_socket_error);
}

int socket_system_errno() {
    return last_socket_error;
}

int local_host_name(std::span<char> buffer) {
    if (buffer.empty()) {
        return -1;
    }
    const long result = note_result(::gethostname(buffer.data(), call_size(buffer.size())));
    buffer.back() = '\0';
    return result < 0 ? -1 : 0;
}

bool wait_readable(const Socket& socket, int timeout_ms) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(handle_of(socket), &readable);
    timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    return ::select(0, &readable, nullptr, nullptr, &limit) > 0;
}

long discard_some(const Socket& socket, std::size_t most) {
    // No receive here drops bytes without taking them: take them into scratch.
    char scratch[16 * 1024];
    return note_result(
        ::recv(handle_of(socket), scratch, call_size(std::min(most, sizeof scratch)), 0));
}

void hold_partial_segments(const Socket&, bool) {
    // The stream's steps are full segments already, and the send buffer
    // gathers them; there is no switch to hold partial segments here.
}

namespace {

// TransmitFile takes a 32-bit count, and a count of 0 would mean the whole file.
constexpr std::size_t TRANSMIT_STEP_LIMIT = 1u << 30;

std::uint64_t current_size(HANDLE file) {
    LARGE_INTEGER size{};
    return ::GetFileSizeEx(file, &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

}  // namespace

StreamResult send_file_range(const Socket& socket, const SourceFile& source, std::uint64_t offset,
                             std::size_t count, std::span<std::uint8_t> buffer) {
    StreamResult result;
    const auto file = windows::handle_of_descriptor(source.fd.get());
    while (result.sent < count) {
        const std::uint64_t position = offset + result.sent;
        const std::size_t step = std::min(count - result.sent, TRANSMIT_STEP_LIMIT);
        // TransmitFile does not say how much of a short file it sent: a range
        // the file does not hold whole goes through the buffer, which does.
        if (file == INVALID_HANDLE_VALUE || current_size(file) < position + step) {
            break;
        }
        LARGE_INTEGER start{};
        start.QuadPart = static_cast<LONGLONG>(position);
        if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
            break;
        }
        if (!::TransmitFile(handle_of(socket), file, static_cast<DWORD>(step), 0, nullptr, nullptr,
                            0)) {
            const int error = ::WSAGetLastError();
            if (error == WSAEOPNOTSUPP || error == ERROR_NOT_SUPPORTED ||
                error == ERROR_CALL_NOT_IMPLEMENTED) {
                break;  // not for this file or system: through the buffer
            }
            note_result(-1);
            result.end = StreamEnd::send_failed;
            return result;
        }
        // A file that shrank while it went out may have sent less than asked.
        if (current_size(file) < position + step) {
            result.end = StreamEnd::source_failed;
            return result;
        }
        result.sent += step;
    }
    if (result.sent < count && !buffer.empty()) {
        return detail::copy_file_range_through(socket, source, offset, count, buffer, result);
    }
    if (result.sent < count) {
        result.end = StreamEnd::source_failed;
    }
    return result;
}

}  // namespace platform
