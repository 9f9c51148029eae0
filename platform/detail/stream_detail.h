// Shared by the file-stream sources of the platform layer, and by nothing else.
#pragma once

#include "platform/full_io.h"

namespace platform::detail {

// The rest of a file range (from result.sent on) read into buffer and sent
// from there, for a file the system cannot send straight to a connection.
StreamResult copy_file_range_through(const Socket& socket, const SourceFile& source,
                                     std::uint64_t offset, std::size_t count,
                                     std::span<std::uint8_t> buffer, StreamResult result);

}  // namespace platform::detail
