// Download: one file from a VXT server into a local file.
#pragma once

#include <cstdint>
#include <string>

#include "commands/vxtcopy/url.h"
#include "core/net/connection.h"
#include "core/vxt/session.h"
#include "core/vxt/vxt_req.h"
#include "platform/packed_time.h"
#include "platform/target_file.h"

namespace vxtcopy {

inline constexpr std::size_t RECEIVE_BUFFER_SIZE = 16000;

// How a downloaded file is taken: a dot per chunk, a cut transfer fails.
inline constexpr vxt::PayloadForm DOWNLOAD_PAYLOAD{.buffer_size = RECEIVE_BUFFER_SIZE,
                                                   .size_is_signed = false,
                                                   .close_ends_report = false,
                                                   .traced_as_file = true,
                                                   .dot_per_chunk = true,
                                                   .cut_name = "payload",
                                                   .opening = "",
                                                   .closing = "\n"};

// The download the command line asks for; its result code.
std::uint16_t vxt_download(const CommandLine& line);

// Writes the data_size bytes that follow the reply, chunk by chunk with one
// dot each, into a new file for target, which file holds; the target itself
// is untouched until file is committed.
std::uint16_t receive_file(net::Connection& connection, const vxt::VXT_REQ& reply,
                           const std::string& target, platform::TargetFile& file);

}  // namespace vxtcopy
