// Download: one file from a VXT server into a local file.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/transfer/session.h"
#include "core/transfer/vxt_req.h"
#include "platform/packed_time.h"
#include "platform/socket.h"
#include "platform/target_file.h"

namespace vxtcopy {

inline constexpr std::size_t RECEIVE_BUFFER_SIZE = 16000;

std::uint16_t vxt_download(std::string_view local_name, std::string_view remote_path,
                           std::string_view host, std::string_view user, std::string_view password,
                           int port);

// Writes the data_size bytes that follow the reply, chunk by chunk with one
// dot each, into a new file for the target named by the reply's local_path,
// which file holds; the target itself is untouched until file is committed.
std::uint16_t receive_file(const platform::Socket& socket, const vxt::VXT_REQ& reply,
                           platform::TargetFile& file);

// Gives the new file the server's date and time; a pair that names no real
// time leaves the time of writing.
void stamp_file_time(platform::TargetFile& file, platform::FDATE date, platform::FTIME time);

}  // namespace vxtcopy
