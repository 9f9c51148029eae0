// What the fuzz targets share: invariant checks, and a connection whose peer
// has already sent its whole answer (or a server's connection whose client
// has sent its whole request), so that the real receive code reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/net/connection.h"
#include "core/server/client_connection.h"
#include "platform/socket.h"

// Stops the run with the broken invariant named: a finding, not a crash of chance.
#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : fuzz_support::fail(#condition, __FILE__, __LINE__))

namespace fuzz_support {

[[noreturn]] void fail(const char* what, const char* file, int line);

// Standard output goes to /dev/null: the code under test prints as it reads.
void silence_standard_output();

// Longer answers are cut: the peer writes the whole answer before the code
// under test runs, so it must fit in the socket's buffer.
inline constexpr std::size_t ANSWER_LIMIT = 64 * 1024;

struct Answered {
    net::Connection connection;  // for the code under test
    platform::Socket peer;       // has sent the answer and finished sending
};

// A connected stream socket pair; the peer has sent answer (cut to
// ANSWER_LIMIT) and shut its sending side down.
Answered answered_socket(std::span<const std::uint8_t> answer);

// The same on the server's side: a client's connection in the clear whose
// client has sent request (cut to ANSWER_LIMIT) and shut its sending side.
struct Requested {
    server::ClientConnection connection;  // for the code under test
    platform::Socket client;              // has sent the request and finished sending
};
Requested requested_socket(std::span<const std::uint8_t> request);

// Reads what is still unread on the connection, up to the peer's end; its count.
std::size_t unread_bytes(net::Connection& connection);
std::size_t unread_bytes(server::ClientConnection& connection);

// The input cut into words at its zero bytes (at most max_words of them).
std::vector<std::string> words(std::span<const std::uint8_t> data, std::size_t max_words);

}  // namespace fuzz_support
