// VXT_REQ: the one 1336-byte record of the VXT protocol, kept as its byte
// image and read and written field by field at fixed offsets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/transfer/result_codes.h"

namespace vxt {

// Both directions move exactly this many bytes. The one-byte request flag at 1320 is the last
// field named here, and the 15 bytes behind it still belong to the record.
inline constexpr std::size_t VXT_REQ_SIZE = 1336;

// Field offsets and widths.
inline constexpr std::size_t COMMAND_OFFSET = 0;
// The two paths adjoin: 132 + 260 is 392, and 392 + 260 is 652, where the data size starts.
inline constexpr std::size_t REMOTE_PATH_OFFSET = 132;
inline constexpr std::size_t LOCAL_PATH_OFFSET = 392;
inline constexpr std::size_t PATH_WIDTH = 260;
// Four bytes of size, then two each of date and time, which end at 660. The bytes from there to
// 922 have no name here.
inline constexpr std::size_t DATA_SIZE_OFFSET = 652;
inline constexpr std::size_t FILE_DATE_OFFSET = 656;
inline constexpr std::size_t FILE_TIME_OFFSET = 658;
// From here to the request flag the fields follow without a gap: 922 + 24 is 946, and so on to
// 1190 + 128 = 1318 for the status. A changed width would move everything behind it and break the
// exchange with the other side.
inline constexpr std::size_t PROGRAM_OFFSET = 922;
inline constexpr std::size_t PROGRAM_WIDTH = 24;
inline constexpr std::size_t CLIENT_HOST_OFFSET = 946;
inline constexpr std::size_t CLIENT_HOST_WIDTH = 132;
inline constexpr std::size_t CLIENT_IP_OFFSET = 1078;
inline constexpr std::size_t CLIENT_IP_WIDTH = 48;
inline constexpr std::size_t USER_OFFSET = 1126;
inline constexpr std::size_t USER_WIDTH = 64;
inline constexpr std::size_t CREDENTIALS_OFFSET = 1190;
inline constexpr std::size_t CREDENTIALS_WIDTH = 128;
inline constexpr std::size_t STATUS_OFFSET = 1318;
inline constexpr std::size_t REQUEST_FLAG_OFFSET = 1320;

// Command codes.
inline constexpr std::uint16_t DOWNLOAD_REQUEST = 91;
inline constexpr std::uint16_t UPLOAD_REQUEST = 92;
inline constexpr std::uint16_t SERVER_REQUEST = 128;
inline constexpr std::uint16_t SESSION_QUERY_REQUEST = 131;

// A plain byte array has no compiler padding, so it can be sent and received as it stands. A new
// record starts as all zeros.
struct VXT_REQ {
    std::array<std::uint8_t, VXT_REQ_SIZE> bytes{};
};

// Zeroes the bytes between the named fields too, so nothing of an earlier use stays in a reused
// record.
void clear(VXT_REQ& record);

void set_command(VXT_REQ& record, std::uint16_t command);
void set_remote_path(VXT_REQ& record, std::string_view path);
void set_local_path(VXT_REQ& record, std::string_view path);
void set_data_size(VXT_REQ& record, std::uint32_t size);
void set_file_date(VXT_REQ& record, std::uint16_t date);
void set_file_time(VXT_REQ& record, std::uint16_t time);
void set_program(VXT_REQ& record, std::string_view program);
void set_client_host(VXT_REQ& record, std::string_view host);
void set_client_ip(VXT_REQ& record, std::string_view address);
void set_user(VXT_REQ& record, std::string_view user);
void set_credentials(VXT_REQ& record, std::string_view encoded);
void set_status(VXT_REQ& record, std::uint16_t status);
void set_request_flag(VXT_REQ& record, std::uint8_t flag);

std::uint16_t command(const VXT_REQ& record);
std::string_view remote_path(const VXT_REQ& record);
std::string_view local_path(const VXT_REQ& record);
std::uint32_t data_size(const VXT_REQ& record);
std::uint16_t file_date(const VXT_REQ& record);
std::uint16_t file_time(const VXT_REQ& record);
std::string_view program(const VXT_REQ& record);
std::string_view client_host(const VXT_REQ& record);
std::string_view client_ip(const VXT_REQ& record);
std::string_view user(const VXT_REQ& record);
std::string_view credentials(const VXT_REQ& record);
std::uint16_t status(const VXT_REQ& record);

}  // namespace vxt
