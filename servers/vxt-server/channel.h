// A process's end of its socket pair with another of the server's
// processes: whole messages out and in, each bounded, with descriptors
// attached, and a text sent as payload chunks.
//
// Error convention: every call reports by its result; what failed is the
// other process's business (it ended, or sent what no process of ours sends),
// and the caller ends the exchange.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/descriptor_passing.h"
#include "platform/socket.h"
#include "servers/vxt-server/messages.h"

namespace vxt_server {

// The descriptor numbers a started process finds its ends at (the spawn
// renumbers what it keeps from 3 up).
inline constexpr int CHANNEL_FD = 3;
inline constexpr int CLIENT_FD = 4;

struct Received {
    Message message;  // empty when nothing came
    std::vector<platform::Fd> fds;
};

// Sends one message; false when it could not go (an empty message, which an
// encoder gives for texts that do not fit, never goes).
bool send(const platform::Socket& channel, const Message& message, std::span<const int> fds = {});

// One message within limit_ms (negative: without a limit), with at most
// max_fds descriptors; an empty message when none came.
Received receive(const platform::Socket& channel, int limit_ms, int max_fds = 0);

// A text as payload chunks, and its receipt: exactly size bytes, within
// limit_ms for each chunk; none when the chunks do not add up.
bool send_payload(const platform::Socket& channel, std::string_view text);
std::optional<std::string> receive_payload(const platform::Socket& channel, std::size_t size,
                                           int limit_ms);

}  // namespace vxt_server
