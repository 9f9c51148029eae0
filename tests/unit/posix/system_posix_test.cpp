// What differs on POSIX: errno numbers the socket conditions its own way,
// and a parent sees only the low 8 bits of an exit status.
#include <gtest/gtest.h>

#include <cerrno>

#include "core/common/exit_status.h"
#include "core/vxt/console.h"
#include "platform/socket_errors.h"

namespace {

// One condition: the errno that goes in, the number it must become, and the text that number must
// give.
struct ErrorRow {
    int system_errno;
    int number;
    const char* text;
};

// Every row of the socket layer's table, reached from the condition's errno.
TEST(SocketErrors, EveryConditionMapsToItsNumberAndText) {
    // The numbers are written out because no fixed offset from errno gives them. On Linux EPIPE is
    // 32 and becomes 10032, but EWOULDBLOCK is 11 and becomes 10035, and ECONNREFUSED is 111 and
    // becomes 10061. EWOULDBLOCK is also the same value as EAGAIN there, so one row serves both
    // names.
    const ErrorRow rows[] = {
        {EPERM, 10001, "Not owner"},
        {ESRCH, 10003, "No such process"},
        {EINTR, 10004, "Interrupted system call"},
        {ENXIO, 10006, "No such device or address"},
        {EBADF, 10009, "Bad file number"},
        {EACCES, 10013, "Permission denied"},
        {EFAULT, 10014, "Bad address"},
        {EINVAL, 10022, "Invalid argument"},
        {EMFILE, 10024, "Too many open files"},
        {EPIPE, 10032, "Broken pipe"},
        {EWOULDBLOCK, 10035, "Operation would block"},
        {EINPROGRESS, 10036, "Operation now in progress"},
        {EALREADY, 10037, "Operation already in progress"},
        {ENOTSOCK, 10038, "Socket operation on non-socket"},
        {EDESTADDRREQ, 10039, "Destination address required"},
        {EMSGSIZE, 10040, "Message too long"},
        {EPROTOTYPE, 10041, "Protocol wrong type for socket"},
        {ENOPROTOOPT, 10042, "Protocol not available"},
        {EPROTONOSUPPORT, 10043, "Protocol not supported"},
        {ESOCKTNOSUPPORT, 10044, "Socket type not supported"},
        {EOPNOTSUPP, 10045, "Operation not supported on socket"},
        {EPFNOSUPPORT, 10046, "Protocol family not supported"},
        {EAFNOSUPPORT, 10047, "Address family not supported by protocol family"},
        {EADDRINUSE, 10048, "Address already in use"},
        {EADDRNOTAVAIL, 10049, "Can't assign requested address"},
        {ENETDOWN, 10050, "Network is down"},
        {ENETUNREACH, 10051, "Network is unreachable"},
        {ENETRESET, 10052, "Network dropped connection on reset"},
        {ECONNABORTED, 10053, "Software caused connection abort"},
        {ECONNRESET, 10054, "Connection reset by peer"},
        {ENOBUFS, 10055, "No buffer space available"},
        {EISCONN, 10056, "Socket is already connected"},
        {ENOTCONN, 10057, "Socket is not connected"},
        {ESHUTDOWN, 10058, "Can't send after socket shutdown"},
        {ETOOMANYREFS, 10059, "Too many references: can't splice"},
        {ETIMEDOUT, 10060, "Connection timed out"},
        {ECONNREFUSED, 10061, "Connection refused (server down?)"},
        {ELOOP, 10062, "Too many levels of symbolic links"},
        {ENAMETOOLONG, 10063, "File name too long"},
        {EHOSTDOWN, 10064, "Host is down"},
        {EHOSTUNREACH, 10065, "No route to host"},
        {ENOTEMPTY, 10066, "Directory not empty"},
    };
    for (const ErrorRow& row : rows) {
        // The text is looked up from the number returned here, not from row.number, so the two
        // functions are tested as the chain a caller would use. A wrong number can therefore fail
        // both checks; the row's text in the first message tells which condition it was.
        const int number = platform::socket_error_number(row.system_errno);
        EXPECT_EQ(number, row.number) << row.text;
        // STREQ compares the characters; a plain comparison would compare the two pointers.
        EXPECT_STREQ(vxt::socket_error_text(number), row.text);
    }
}

// Neither errno has a row in the table above. Only the final text is checked, so the number used
// for an unlisted condition may change as long as it still reads as unknown.
TEST(SocketErrors, ConditionsWithoutANumberReadUnknownError) {
    EXPECT_STREQ(vxt::socket_error_text(platform::socket_error_number(ENOMEM)), "Unknown error");
    EXPECT_STREQ(vxt::socket_error_text(platform::socket_error_number(ENOSR)), "Unknown error");
}

TEST(ExitStatusPosix, TheProcessExitsWithTheLowByteOfTheCode) {
    // 5004 is 19 * 256 + 140, so the low byte is 140.
    EXPECT_EQ(common::exit_status_on_this_system(5004), 140);
    // In two's complement the low byte of -1 has all its bits set, which is 255.
    EXPECT_EQ(common::exit_status_on_this_system(-1), 255);
    // 512 is 2 * 256, so its low byte is 0, which a parent would take for success. The expected
    // 255 keeps a failing code a failure.
    EXPECT_EQ(common::exit_status_on_this_system(512), 255);
}

}  // namespace
