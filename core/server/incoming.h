// Incoming files: an upload's or a file offer's bytes, written beside their
// target and put in place only when whole.
#pragma once

#include <cstdint>
#include <string>

#include "core/server/client_connection.h"
#include "core/server/limits.h"
#include "platform/directory.h"
#include "platform/target_file.h"

namespace server {

// A new file beside the target in directory, of its own, which replaces
// the target only when whole (commit()); closed when the target cannot be
// replaced (a device, a FIFO, a directory that takes no file).
platform::TargetFile open_incoming(platform::Directory directory, const std::string& name);

// Receives the expected bytes into file, never one more; false when the
// transfer broke off or moved slower than the limits allow. received says
// how far it got.
bool receive_into(const Limits& limits, ClientConnection& connection, platform::TargetFile& file,
                  std::uint32_t expected, std::uint32_t& received);

}  // namespace server
