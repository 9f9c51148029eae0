// Socket error numbers as the classic socket layer numbered them: 10000 plus
// the BSD number of the condition. Each system numbers its conditions in its
// own source; the texts of the numbers are one table for all.
#pragma once

namespace platform {

struct SocketErrorText {
    int number;  // 10000 plus the BSD number
    const char* text;
};

// 10000 plus the BSD number of the condition that a system error number
// (socket_system_errno()) stands for; 0 for 0; a number past the defined
// ones (11000 plus the system's number) for a condition without one.
int socket_error_number(int system_errno);

// The text of a socket error number, "Unknown error" for one not in the table.
const char* socket_error_text(int error_number);

}  // namespace platform
