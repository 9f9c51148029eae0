// Upload: one local file to a VXT server.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/socket.h"
#include "platform/source_file.h"

namespace vxtcopy {

std::uint16_t vxt_upload(std::string_view local_name, std::string_view remote_path,
                         std::string_view host, std::string_view user, std::string_view password,
                         int port);

// Streams exactly the announced bytes of the local file, opened before the
// exchange as source, on the connection in 30000-byte chunks, one dot each;
// a file that yields fewer, or holds more, fails with RC_SOURCE_OPEN_FAILED,
// and so does a file that could not be opened, reported here.
std::uint16_t send_file(const platform::Socket& socket, std::string_view local_name,
                        const platform::SourceFile& source, std::uint32_t announced);

}  // namespace vxtcopy
