// The server's three processes, each a run of the one program: the monitor
// (the listener, which holds the files and decides), the pre-login process
// of one connection, and the session that serves a decided request.
//
// Error convention: each returns the process's exit status; the monitor
// writes its log on standard error, the others write nothing.
#pragma once

#include <string_view>

namespace vxt_server {

// The words the monitor starts the other two with.
inline constexpr std::string_view PRELOGIN_MODE = "--pre-login";
inline constexpr std::string_view SESSION_MODE = "--session";

// Exit statuses of the pre-login process that the monitor logs.
inline constexpr int PRELOGIN_DONE = 0;
inline constexpr int PRELOGIN_SETUP_FAILED = 1;   // no setup, no TLS context, or no drop
inline constexpr int PRELOGIN_CLEAR_REFUSED = 3;  // a clear request while tls-only
inline constexpr int PRELOGIN_HANDSHAKE_FAILED = 4;

// Started by the monitor with its pair at CHANNEL_FD and the client at
// CLIENT_FD.
int run_prelogin();
// Started by the monitor with its pair at CHANNEL_FD; the client (or the
// relay's end) comes with the first message.
int run_session();
// The listener, with the configuration at config_path.
int run_monitor(std::string_view config_path);

}  // namespace vxt_server
