/*
 * Moves the V records between their byte images and a connection. A request goes out as its whole
 * buffer, whatever its type. Both kinds of reply share PeerReply, and the part about to be
 * received is cleared first, so that an earlier reply does not show through a short one.
 */
#include "core/peer/peer_records.h"

#include <string>

#include "core/peer/identity.h"
#include "core/wire/wire.h"
#include "platform/full_io.h"

namespace peer {

void clear(PeerRequest& request) {
    request.bytes.fill(0);
}

void set_user_name_field(PeerRequest& request, std::string_view value) {
    // The cut comes before the trim, so leading blanks count toward the 20: two blanks and 20
    // letters leave 18 letters.
    std::string name(value.substr(0, USER_NAME_LENGTH));
    trim_text(name);
    wire::set(request, request::user_name, name);
}

std::span<const wire::Field> request_layout(std::span<const std::uint8_t> bytes) {
    // The type takes two bytes, so a shorter span has to be turned away before wire::get reads it.
    if (bytes.size() < request::type.field.width) {
        return UNKNOWN_REQUEST_LAYOUT;
    }
    switch (wire::get(bytes, request::type)) {
        case PEER_FILE:
            return file_offer::LAYOUT;
        case PEER_STATUS_QUERY:
            return status_query::LAYOUT;
        case PEER_MESSAGE:
            return message::LAYOUT;
        default:
            return UNKNOWN_REQUEST_LAYOUT;
    }
}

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
    // Has to follow the fill, which would set the status back to zero.
    wire::set(reply, reply::status, STATUS_NOT_RECEIVED);
    return connection.receive_record(PEER_REPLY_KIND, reply.bytes);
}

}  // namespace peer
