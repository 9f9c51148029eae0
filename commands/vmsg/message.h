// The steps of vmsg: its usage, the message line, this host's address, the request and its
// delivery.
#pragma once

#include <string>

#include "core/net/connection.h"
#include "core/peer/exit_statuses.h"
#include "core/peer/peer_records.h"
#include "core/peer/route.h"
#include "platform/socket.h"

namespace vmsg {

struct Delivery {
    bool answered = true;          // false: the server closed without a byte of answer
    int status = peer::V_EXIT_OK;  // the exit status, when answered
};

void print_usage();

// Every word followed by one blank, cut to what the 256-byte buffer holds.
std::string join_words(int argc, char** argv);

// "<words> | [<host>] [<a.b.c.d>]", cut at the end of message_text.
std::string message_line(const std::string& words, const std::string& host,
                         platform::Ipv4Address address);

// The lines vmsg prints about this host: the name, or why it could not be
// read, and a name that does not resolve.
extern const peer::LocalHostLines LOCAL_HOST_LINES;

peer::PeerRequest build_request(const std::string& user_name, const std::string& line,
                                platform::Ipv4Address sender);

// Sends the request and reads the acknowledgement whole.
Delivery deliver(net::Connection& connection, const peer::PeerRequest& request);

}  // namespace vmsg
