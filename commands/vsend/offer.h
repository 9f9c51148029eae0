// The steps of vsend: its command line, the file it offers, the connection, the offer and the
// file's stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/net/connection.h"
#include "core/net/file_to_send.h"
#include "core/peer/peer_records.h"
#include "core/peer/route.h"
#include "platform/socket.h"

namespace vsend {

struct Arguments {
    std::string file_name;
    std::string server_name;
    std::string port_text;
};

// The file as it is offered: a file that cannot be opened is offered as
// its name says (its size by its status, its date by the directory search),
// and its failure is reported after the acknowledgement, where the stream
// would start.
using Offer = net::FileToSend;

void print_usage();

// What vsend says about its local host: only a name that cannot be read.
extern const peer::LocalHostLines LOCAL_HOST_LINES;

Arguments read_arguments(int argc, char** argv);

// The first port: 1234 unless -p names 1236; none, after its report and
// with the exit status set, for any other value.
std::optional<int> choose_port(const std::string& port_text, int& status);

// The offer, its acknowledgement read whole, and the file; the exit status.
int offer_file(net::Connection& connection, const peer::PeerRequest& request, const Offer& offer);

// The checks before the network: V_EXIT_OK with the offer filled in, or the
// exit status after its message. What the request cannot carry is refused
// rather than cut, and what has no size is not offered.
int check_file(const std::string& file_name, Offer& offer);

peer::PeerRequest offer_request(const std::string& user_name, const Offer& offer,
                                platform::Ipv4Address sender);

}  // namespace vsend
