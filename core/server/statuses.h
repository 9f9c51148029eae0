// The reply statuses a VXT server gives, one row each: the number, its name
// and when the server gives it. 0, 1 and 665 mean the same to every client;
// the others are this server's choices, the file system's own codes for the
// same conditions. The server code gives a status only through this table,
// and a text that names one takes its row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/vxt/result_codes.h"
#include "platform/files.h"

namespace server {

// OS/2's code for a full disk, which the file services here never return.
inline constexpr std::uint16_t DISK_FULL = 112;

enum class Reply : std::uint8_t {
    accepted,
    not_supported,
    file_not_found,
    path_not_found,
    access_denied,
    name_too_long,
    unauthorized,
    disk_full,
};

struct StatusRow {
    Reply reply;
    std::uint16_t status;
    std::string_view name;
    std::string_view when;
};

inline constexpr StatusRow STATUSES[] = {
    {Reply::accepted, vxt::STATUS_ACCEPTED, "accepted",
     "the request is taken: a report, a file, or the upload's data follows"},
    {Reply::not_supported, vxt::STATUS_NOT_SUPPORTED, "not supported",
     "a command the server does not know"},
    {Reply::file_not_found, platform::ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND",
     "a download of a missing file, or of a file in a missing directory"},
    {Reply::path_not_found, platform::ERROR_PATH_NOT_FOUND, "ERROR_PATH_NOT_FOUND",
     "an upload into a missing directory"},
    {Reply::access_denied, platform::ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED",
     "a download of anything but a regular file of under 4 GiB, or an upload whose target "
     "cannot be replaced"},
    {Reply::name_too_long, platform::ERROR_FILENAME_EXCED_RANGE, "ERROR_FILENAME_EXCED_RANGE",
     "an upload whose name has more than 255 characters, before any data"},
    {Reply::unauthorized, vxt::ERROR_UNAUTHORIZED_ACCESS, "ERROR_UNAUTHORIZED_ACCESS",
     "a path that would leave the root or that names no file to upload to, or a transfer the "
     "caller does not allow"},
    {Reply::disk_full, DISK_FULL, "ERROR_DISK_FULL",
     "an upload larger than the caller takes, or one that would leave less free space than "
     "the caller keeps, before any data; an upload whose data could not be written, in the "
     "answer's status alone (the client has had its reply)"},
};

// The row of a reply: the table is in the order of Reply.
constexpr const StatusRow& row_of(Reply reply) {
    return STATUSES[static_cast<std::size_t>(reply)];
}
constexpr std::uint16_t status_of(Reply reply) {
    return row_of(reply).status;
}

// The row that gives status, or null for a status this server never gives.
constexpr const StatusRow* find_status(std::uint16_t status) {
    for (const StatusRow& row : STATUSES) {
        if (row.status == status) {
            return &row;
        }
    }
    return nullptr;
}

namespace detail {
constexpr bool rows_in_order() {
    for (std::size_t i = 0; i < std::size(STATUSES); ++i) {
        if (static_cast<std::size_t>(STATUSES[i].reply) != i) {
            return false;
        }
    }
    return true;
}
}  // namespace detail
static_assert(detail::rows_in_order(), "STATUSES is indexed by Reply");

}  // namespace server
