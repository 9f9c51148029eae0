// The texts of the socket error numbers, the same on every system.
#include "platform/socket_errors.h"

namespace platform {
namespace {

// Turns a socket error number into fixed English text by searching one constant table from the
// top. The numbers are 10000 plus the BSD number, so 61 is found as 10061. The rows ascend for the
// reader, but the search relies only on each number appearing once, since a second row with the
// same number would never be reached.
constexpr SocketErrorText SOCKET_ERROR_TEXTS[] = {
    {10001, "Not owner"},
    {10003, "No such process"},
    {10004, "Interrupted system call"},
    {10006, "No such device or address"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10032, "Broken pipe"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Protocol not available"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Can't assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection on reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references: can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused (server down?)"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10066, "Directory not empty"},
    {10100, "OS/2 Error"},
};

}  // namespace

// The result is never null and points to a string literal, so it stays valid for the whole run and
// must not be freed.
const char* socket_error_text(int error_number) {
    for (const SocketErrorText& row : SOCKET_ERROR_TEXTS) {
        if (row.number == error_number) {
            return row.text;
        }
    }
    // Also the answer for 0 and for numbers of 11000 and up, as the table ends at 10100.
    return "Unknown error";
}

}  // namespace platform
