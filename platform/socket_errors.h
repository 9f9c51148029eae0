// Socket error numbers as the classic socket layer numbered them: 10000 plus
// the BSD number of the condition, each with its text. One table serves both
// directions, so that the number a condition gets and the text that number
// shows cannot drift apart.
#pragma once

namespace platform {

struct SocketErrorRow {
    int condition;  // the system's errno for it; -1 for a row with no condition here
    int number;     // 10000 plus the BSD number
    const char* text;
};

// 10000 plus the BSD number of the condition a system errno stands for; 0
// for 0; a number outside the table (11000 plus errno) for a condition it lacks.
int socket_error_number(int system_errno);

// The text of a socket error number, "Unknown error" for one not in the table.
const char* socket_error_text(int error_number);

}  // namespace platform
