// The V peer protocol records, kept as byte images and read and written
// field by field at their wire offsets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/socket.h"

namespace peer {

inline constexpr std::size_t PEER_REQUEST_SIZE = 298;
inline constexpr std::size_t PEER_REPLY_SIZE = 1292;
inline constexpr std::size_t PEER_ACK_SIZE = 268;

// Request types.
inline constexpr std::uint16_t PEER_FILE = 1;
inline constexpr std::uint16_t PEER_STATUS_QUERY = 3;
inline constexpr std::uint16_t PEER_MESSAGE = 4;

// Request field offsets and widths.
inline constexpr std::size_t TYPE_OFFSET = 0;
inline constexpr std::size_t TEXT_OFFSET = 2;  // file_name or message_text
inline constexpr std::size_t TEXT_WIDTH = 256;
inline constexpr std::size_t FILE_SENDER_ADDRESS_OFFSET = 258;
inline constexpr std::size_t FILE_SIZE_OFFSET = 262;
inline constexpr std::size_t MESSAGE_SENDER_ADDRESS_OFFSET = 262;
inline constexpr std::size_t USER_NAME_OFFSET = 266;
inline constexpr std::size_t USER_NAME_WIDTH = 28;
inline constexpr std::size_t FILE_DATE_OFFSET = 294;
inline constexpr std::size_t FILE_TIME_OFFSET = 296;

// Reply field offsets and widths.
inline constexpr std::size_t REPLY_FILE_SIZE_OFFSET = 2;
inline constexpr std::size_t REPLY_FILE_NAME_OFFSET = 6;
inline constexpr std::size_t REPLY_FILE_NAME_WIDTH = 256;
inline constexpr std::size_t REPLY_STATUS_OFFSET = 266;
inline constexpr std::size_t REPORT_OFFSET = 268;
inline constexpr std::size_t REPORT_WIDTH = 1024;

// The status that a status reply reads as until its status field has arrived.
inline constexpr std::uint16_t STATUS_NOT_RECEIVED = 5;

struct PeerRequest {
    std::array<std::uint8_t, PEER_REQUEST_SIZE> bytes{};
};

struct PeerReply {
    std::array<std::uint8_t, PEER_REPLY_SIZE> bytes{};
};

void clear(PeerRequest& request);
void set_type(PeerRequest& request, std::uint16_t type);
void set_text(PeerRequest& request, std::string_view text);  // file_name or message_text
void set_file_sender_address(PeerRequest& request, platform::Ipv4Address address);
void set_file_size(PeerRequest& request, std::uint32_t size);
void set_message_sender_address(PeerRequest& request, platform::Ipv4Address address);
void set_file_date(PeerRequest& request, std::uint16_t date);
void set_file_time(PeerRequest& request, std::uint16_t time);
// The user name (at most 20 characters), trimmed of blanks in the field.
void set_user_name_field(PeerRequest& request, std::string_view user_name);

std::uint16_t type(const PeerRequest& request);
std::string_view text(const PeerRequest& request);
std::uint32_t file_size(const PeerRequest& request);
std::string_view user_name(const PeerRequest& request);
platform::Ipv4Address file_sender_address(const PeerRequest& request);
platform::Ipv4Address message_sender_address(const PeerRequest& request);
std::uint16_t file_date(const PeerRequest& request);
std::uint16_t file_time(const PeerRequest& request);

void set_reply_file_size(PeerReply& reply, std::uint32_t size);
void set_reply_file_name(PeerReply& reply, std::string_view name);
void set_reply_status(PeerReply& reply, std::uint16_t status);
void set_report(PeerReply& reply, std::string_view report);

std::uint32_t reply_file_size(const PeerReply& reply);
std::uint16_t reply_status(const PeerReply& reply);
// The report up to its first zero byte, never beyond its 1024 bytes.
std::string_view report(const PeerReply& reply);

// Sends the request in one send operation; the operation's result.
long send_request(const platform::Socket& socket, const PeerRequest& request);

// Receives the 268-byte acknowledgement into the zeroed head until it is
// complete, the peer closes or a receive fails: the count received (268,
// fewer when the peer closed early, 0 when it sent nothing), or negative
// when a receive failed.
long read_acknowledgement(const platform::Socket& socket, PeerReply& reply);

enum class ReplyEnd { complete, closed, failed };
struct StatusReplyResult {
    std::size_t received = 0;
    ReplyEnd end = ReplyEnd::complete;
};

// Receives the 1292-byte status reply, its status preset to 5.
StatusReplyResult read_status_reply(const platform::Socket& socket, PeerReply& reply);

}  // namespace peer
