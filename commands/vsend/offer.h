// The steps of vsend: its command line, the file it offers, the connection, the offer and the
// file's stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/peer/connection.h"
#include "core/peer/peer_records.h"
#include "platform/packed_time.h"
#include "platform/socket.h"
#include "platform/source_file.h"

namespace vsend {

struct Arguments {
    std::string file_name;
    std::string server_name;
    std::string port_text;
};

// The file as it is offered: opened once, before the network, and checked,
// measured and dated by its descriptor. A file that cannot be opened is
// offered as its name says, and its failure is reported after the
// acknowledgement, where the stream would start.
struct Offer {
    std::string file_name;
    platform::SourceFile source;
    std::uint32_t size = 0;
    platform::FDATE date = 0;
    platform::FTIME time = 0;
};

void print_usage();

Arguments read_arguments(int argc, char** argv);

// The first port: 1234 unless -p names 1236; none, after its report and
// with the exit status set, for any other value.
std::optional<int> choose_port(const std::string& port_text, int& status);

// The offer, its acknowledgement read whole, and the file; the exit status.
int offer_file(peer::PeerConnection& connection, const peer::PeerRequest& request,
               const std::string& file_name, const platform::SourceFile& source,
               std::uint32_t file_size);

// The checks before the network: V_EXIT_OK with the offer filled in, or the
// exit status after its message. What the request cannot carry is refused
// rather than cut, and what has no size is not offered.
int check_file(const std::string& file_name, Offer& offer);

// The socket layer, this host's address, the server's, and the connection
// with its fallback: V_EXIT_OK, or the exit status after its report.
int connect_to_server(const std::string& server_name, int port, platform::Ipv4Address& sender,
                      peer::PeerConnection& connection);

peer::PeerRequest offer_request(const std::string& user_name, const Offer& offer,
                                platform::Ipv4Address sender);

}  // namespace vsend
