#include "core/peer/peer_records.h"

#include <string>

#include "core/common/wire.h"
#include "core/peer/identity.h"
#include "platform/full_io.h"

namespace peer {

void clear(PeerRequest& request) {
    request.bytes.fill(0);
}

void set_user_name_field(PeerRequest& request, std::string_view value) {
    std::string name(value.substr(0, USER_NAME_LENGTH));
    trim_text(name);
    wire::set(request, request::user_name, name);
}

long send_request(const platform::Socket& socket, const PeerRequest& request) {
    return platform::send_some(socket, request.bytes);
}

long read_acknowledgement(const platform::Socket& socket, PeerReply& reply) {
    std::fill_n(reply.bytes.begin(), PEER_ACK_SIZE, std::uint8_t{0});
    const platform::IoResult received =
        platform::receive_exact(socket, std::span(reply.bytes).first(PEER_ACK_SIZE));
    if (received.end == platform::IoEnd::failed) {
        return received.last;
    }
    return static_cast<long>(received.count);
}

StatusReplyResult read_status_reply(const platform::Socket& socket, PeerReply& reply) {
    reply.bytes.fill(0);
    wire::set(reply, reply::status, STATUS_NOT_RECEIVED);
    const platform::IoResult received = platform::receive_exact(socket, reply.bytes);
    StatusReplyResult result;
    result.received = received.count;
    if (received.end != platform::IoEnd::complete) {
        result.end = received.end == platform::IoEnd::closed ? ReplyEnd::closed : ReplyEnd::failed;
    }
    return result;
}

}  // namespace peer
