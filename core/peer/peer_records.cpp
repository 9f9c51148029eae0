#include "core/peer/peer_records.h"

#include <string>

#include "core/common/dotted.h"
#include "core/common/record_text.h"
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

namespace {

std::string explain_request(const wire::Field& field, std::uint32_t value) {
    if (field.offset == request::type.field.offset) {
        switch (value) {
            case PEER_FILE:
                return " (PEER_FILE)";
            case PEER_STATUS_QUERY:
                return " (PEER_STATUS_QUERY)";
            case PEER_MESSAGE:
                return " (PEER_MESSAGE)";
            default:
                return "";
        }
    }
    if (field.name == "sender_address") {
        return " (" + dotted_text(value) + ")";
    }
    if (field.offset == file_offer::file_date.field.offset) {
        return wire::packed_date_meaning(value);
    }
    if (field.offset == file_offer::file_time.field.offset) {
        return wire::packed_time_meaning(value);
    }
    return "";
}

std::string explain_reply(const wire::Field& field, std::uint32_t value) {
    if (field.offset == reply::status.field.offset) {
        return value == 0 ? " (accepted)" : " (rejected)";
    }
    return "";
}

}  // namespace

std::vector<std::string> describe_request(std::span<const std::uint8_t> bytes) {
    std::span<const wire::Field> layout = UNKNOWN_REQUEST_LAYOUT;
    if (bytes.size() >= request::type.field.width) {
        switch (wire::get(bytes, request::type)) {
            case PEER_FILE:
                layout = file_offer::LAYOUT;
                break;
            case PEER_STATUS_QUERY:
                layout = status_query::LAYOUT;
                break;
            case PEER_MESSAGE:
                layout = message::LAYOUT;
                break;
            default:
                break;
        }
    }
    return wire::describe(bytes, layout, explain_request);
}

std::vector<std::string> describe_reply(std::span<const std::uint8_t> bytes) {
    return wire::describe(bytes, reply::LAYOUT, explain_reply);
}

const net::RecordTrace PEER_REQUEST_TRACE{"PeerRequest", describe_request};
const net::RecordTrace PEER_REPLY_TRACE{"PeerReply", describe_reply};

long send_request(net::Connection& connection, const PeerRequest& request) {
    return connection.send_record_at_once(PEER_REQUEST_TRACE, request.bytes).last;
}

long read_acknowledgement(net::Connection& connection, PeerReply& reply) {
    std::fill_n(reply.bytes.begin(), PEER_ACK_SIZE, std::uint8_t{0});
    const platform::IoResult received =
        connection.receive_record(PEER_REPLY_TRACE, std::span(reply.bytes).first(PEER_ACK_SIZE));
    if (received.end == platform::IoEnd::failed) {
        return received.last;
    }
    return static_cast<long>(received.count);
}

platform::IoResult read_status_reply(net::Connection& connection, PeerReply& reply) {
    reply.bytes.fill(0);
    wire::set(reply, reply::status, STATUS_NOT_RECEIVED);
    return connection.receive_record(PEER_REPLY_TRACE, reply.bytes);
}

}  // namespace peer
