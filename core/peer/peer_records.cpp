#include "core/peer/peer_records.h"

#include <string>

#include "core/common/wire.h"
#include "core/peer/identity.h"
#include "platform/full_io.h"

namespace peer {

void clear(PeerRequest& request) {
    request.bytes.fill(0);
}
void set_type(PeerRequest& request, std::uint16_t value) {
    wire::put_u16(request.bytes, TYPE_OFFSET, value);
}
void set_text(PeerRequest& request, std::string_view value) {
    wire::put_text(request.bytes, TEXT_OFFSET, TEXT_WIDTH, value);
}
void set_file_sender_address(PeerRequest& request, platform::Ipv4Address address) {
    wire::put_u32(request.bytes, FILE_SENDER_ADDRESS_OFFSET, address);
}
void set_file_size(PeerRequest& request, std::uint32_t size) {
    wire::put_u32(request.bytes, FILE_SIZE_OFFSET, size);
}
void set_message_sender_address(PeerRequest& request, platform::Ipv4Address address) {
    wire::put_u32(request.bytes, MESSAGE_SENDER_ADDRESS_OFFSET, address);
}
void set_file_date(PeerRequest& request, std::uint16_t date) {
    wire::put_u16(request.bytes, FILE_DATE_OFFSET, date);
}
void set_file_time(PeerRequest& request, std::uint16_t time) {
    wire::put_u16(request.bytes, FILE_TIME_OFFSET, time);
}
void set_user_name_field(PeerRequest& request, std::string_view value) {
    std::string name(value.substr(0, USER_NAME_LENGTH));
    trim_text(name);
    wire::put_text(request.bytes, USER_NAME_OFFSET, USER_NAME_WIDTH, name);
}

std::uint16_t type(const PeerRequest& request) {
    return wire::get_u16(request.bytes, TYPE_OFFSET);
}
std::string_view text(const PeerRequest& request) {
    return wire::get_text(request.bytes, TEXT_OFFSET, TEXT_WIDTH);
}
std::uint32_t file_size(const PeerRequest& request) {
    return wire::get_u32(request.bytes, FILE_SIZE_OFFSET);
}
std::string_view user_name(const PeerRequest& request) {
    return wire::get_text(request.bytes, USER_NAME_OFFSET, USER_NAME_WIDTH);
}
platform::Ipv4Address file_sender_address(const PeerRequest& request) {
    return wire::get_u32(request.bytes, FILE_SENDER_ADDRESS_OFFSET);
}
platform::Ipv4Address message_sender_address(const PeerRequest& request) {
    return wire::get_u32(request.bytes, MESSAGE_SENDER_ADDRESS_OFFSET);
}
std::uint16_t file_date(const PeerRequest& request) {
    return wire::get_u16(request.bytes, FILE_DATE_OFFSET);
}
std::uint16_t file_time(const PeerRequest& request) {
    return wire::get_u16(request.bytes, FILE_TIME_OFFSET);
}

void set_reply_file_size(PeerReply& reply, std::uint32_t size) {
    wire::put_u32(reply.bytes, REPLY_FILE_SIZE_OFFSET, size);
}
void set_reply_file_name(PeerReply& reply, std::string_view name) {
    wire::put_text(reply.bytes, REPLY_FILE_NAME_OFFSET, REPLY_FILE_NAME_WIDTH, name);
}
void set_reply_status(PeerReply& reply, std::uint16_t status) {
    wire::put_u16(reply.bytes, REPLY_STATUS_OFFSET, status);
}
void set_report(PeerReply& reply, std::string_view value) {
    wire::put_text(reply.bytes, REPORT_OFFSET, REPORT_WIDTH, value);
}

std::uint32_t reply_file_size(const PeerReply& reply) {
    return wire::get_u32(reply.bytes, REPLY_FILE_SIZE_OFFSET);
}
std::uint16_t reply_status(const PeerReply& reply) {
    return wire::get_u16(reply.bytes, REPLY_STATUS_OFFSET);
}
std::string_view report(const PeerReply& reply) {
    return wire::get_text(reply.bytes, REPORT_OFFSET, REPORT_WIDTH);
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
    set_reply_status(reply, STATUS_NOT_RECEIVED);
    const platform::IoResult received = platform::receive_exact(socket, reply.bytes);
    StatusReplyResult result;
    result.received = received.count;
    if (received.end != platform::IoEnd::complete) {
        result.end = received.end == platform::IoEnd::closed ? ReplyEnd::closed : ReplyEnd::failed;
    }
    return result;
}

}  // namespace peer
