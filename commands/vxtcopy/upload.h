// Upload: one local file to a VXT server.
#pragma once

#include <cstdint>

#include "commands/vxtcopy/url.h"
#include "core/net/connection.h"
#include "core/net/file_to_send.h"

namespace vxtcopy {

// The upload the command line asks for; its result code.
std::uint16_t vxt_upload(const CommandLine& line);

// Streams exactly the announced bytes of the local file, opened before the
// exchange, on the connection in 30000-byte chunks, one dot each; a file
// that yields fewer, or holds more, fails with RC_SOURCE_OPEN_FAILED, and so
// does a file that could not be opened, reported here.
std::uint16_t send_file(net::Connection& connection, const net::FileToSend& file,
                        std::uint32_t announced);

}  // namespace vxtcopy
