// The V peer records' exchange over the connection: the request sent, the
// acknowledgement and the status reply received.
#pragma once

#include "core/net/connection.h"
#include "core/peer/peer_records.h"
#include "platform/full_io.h"

namespace peer {

// Sends the request in one send operation; the operation's result.
long send_request(net::Connection& connection, const PeerRequest& request);

// Receives the 268-byte acknowledgement into the zeroed head until it is
// complete, the peer closes or a receive fails: the count received (268,
// fewer when the peer closed early, 0 when it sent nothing), or negative
// when a receive failed.
long read_acknowledgement(net::Connection& connection, PeerReply& reply);

// Receives the 1292-byte status reply, its status preset to 5: how far it came.
platform::IoResult read_status_reply(net::Connection& connection, PeerReply& reply);

}  // namespace peer
