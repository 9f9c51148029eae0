// Exit statuses of the V commands (vsend, vmsg, vquery), named by their
// causes; several causes share a number. A server's rejection status is
// passed on as the exit status as it is.
#pragma once

namespace peer {

inline constexpr int V_EXIT_OK = 0;
inline constexpr int V_EXIT_USAGE = 1;            // the usage was shown
inline constexpr int V_EXIT_NO_SOCKET_LAYER = 1;  // the socket layer did not start
inline constexpr int V_EXIT_FAILED = 2;           // a local or protocol failure (vsend)
inline constexpr int V_EXIT_NO_HOST_NAME = 2;
inline constexpr int V_EXIT_BAD_ADDRESS = 2;  // a dotted address that does not convert
inline constexpr int V_EXIT_NO_SOCKET = 2;
inline constexpr int V_EXIT_UNSUPPORTED_PORT = 3;
inline constexpr int V_EXIT_UNKNOWN_HOST = 3;
inline constexpr int V_EXIT_NOT_CONNECTED = 3;
inline constexpr int V_EXIT_NO_ANSWER = 3;       // vmsg: no whole acknowledgement
inline constexpr int V_EXIT_NO_FILE_STATUS = 4;  // vsend: the file's status cannot be read
inline constexpr int V_EXIT_NOT_SENT = 5;        // vmsg, vquery: the request was not sent whole
inline constexpr int V_EXIT_RECEIVE_FAILED = -1;

}  // namespace peer
