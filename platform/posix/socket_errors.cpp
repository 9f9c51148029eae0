// Socket error numbers of the system's conditions on POSIX, where errno
// numbers them differently.
#include <cerrno>

#include "platform/socket_errors.h"

namespace platform {
namespace {

// Translates a POSIX errno value into a socket error number by a linear scan of a constant table.
// Zero stays zero, a listed condition gives the number of its row, and an unlisted one is moved
// above the table's range, where it can still be told apart. Nothing here reads errno or keeps
// state, so the caller passes in the value it saved.
struct Condition {
    int system_errno;
    int number;  // 10000 plus the BSD number
};

constexpr Condition CONDITIONS[] = {
    {EPERM, 10001},           {ESRCH, 10003},           {EINTR, 10004},
    {ENXIO, 10006},           {EBADF, 10009},           {EACCES, 10013},
    {EFAULT, 10014},          {EINVAL, 10022},          {EMFILE, 10024},
    {EPIPE, 10032},           {EWOULDBLOCK, 10035},     {EINPROGRESS, 10036},
    {EALREADY, 10037},        {ENOTSOCK, 10038},        {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},      {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},    {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},        {ENETUNREACH, 10051},
    {ENETRESET, 10052},       {ECONNABORTED, 10053},    {ECONNRESET, 10054},
    {ENOBUFS, 10055},         {EISCONN, 10056},         {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},       {ETOOMANYREFS, 10059},    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},    {ELOOP, 10062},           {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},       {EHOSTUNREACH, 10065},    {ENOTEMPTY, 10066},
};

// Beyond every number the socket layer defines.
constexpr int UNKNOWN_CONDITION_BASE = 11000;

}  // namespace

int socket_error_number(int system_errno) {
    if (system_errno == 0) {
        return 0;
    }
    for (const Condition& row : CONDITIONS) {
        if (row.system_errno == system_errno) {
            return row.number;
        }
    }
    // An unlisted errno cannot be mistaken for a table number, the highest of which is 10066:
    // errno 2 gives 11002, and taking the base away gives 2 back.
    return UNKNOWN_CONDITION_BASE + system_errno;
}

}  // namespace platform
