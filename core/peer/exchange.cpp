#include "core/peer/exchange.h"

#include <algorithm>

#include "core/wire/wire.h"

namespace peer {

long send_request(net::Connection& connection, const PeerRequest& request) {
    return connection.send_record_at_once(PEER_REQUEST_KIND, request.bytes).last;
}

long read_acknowledgement(net::Connection& connection, PeerReply& reply) {
    std::fill_n(reply.bytes.begin(), PEER_ACK_SIZE, std::uint8_t{0});
    const platform::IoResult received =
        connection.receive_record(PEER_REPLY_KIND, std::span(reply.bytes).first(PEER_ACK_SIZE));
    if (received.end == platform::IoEnd::failed) {
        return received.last;
    }
    return static_cast<long>(received.count);
}

platform::IoResult read_status_reply(net::Connection& connection, PeerReply& reply) {
    reply.bytes.fill(0);
    wire::set(reply, reply::status, STATUS_NOT_RECEIVED);
    return connection.receive_record(PEER_REPLY_KIND, reply.bytes);
}

}  // namespace peer
