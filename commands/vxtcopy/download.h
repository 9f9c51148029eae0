// Download: one file from a VXT server into a local file.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/transfer/session.h"
#include "core/transfer/vxt_req.h"
#include "platform/platform.h"

namespace vxtcopy {

inline constexpr std::size_t RECEIVE_BUFFER_SIZE = 16000;

// The fields that a download and an upload request share.
void fill_transfer_request(vxt::VXT_REQ& record, std::uint16_t command,
                           std::string_view remote_path, std::string_view user,
                           std::string_view password, const vxt::Session& session);

std::uint16_t vxt_download(std::string_view local_name, std::string_view remote_path,
                           std::string_view host, std::string_view user, std::string_view password,
                           int port);

// Writes the data_size bytes that follow the reply into the file named by
// the reply's local_path, chunk by chunk, one dot per chunk.
std::uint16_t receive_file(const platform::Socket& socket, const vxt::VXT_REQ& reply);

void stamp_file_time(std::string_view path, platform::FDATE date, platform::FTIME time);

}  // namespace vxtcopy
