// The yardstick of the server benchmark's sessions: a plain accept loop
// that answers every download request on port 1235 with size bytes from
// memory, one connection after another in one thread: what a session costs
// without a process, a login or a file.
//
//   accept_server ADDRESS SIZE      (runs until it is killed)
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/vxt/vxt_req.h"
#include "platform/full_io.h"
#include "platform/server_socket.h"
#include "platform/socket.h"

namespace {

void answer(platform::Socket& socket, const std::vector<std::uint8_t>& data) {
    vxt::VXT_REQ record;
    if (platform::receive_exact(socket, record.bytes).end != platform::IoEnd::complete) {
        return;
    }
    wire::set(record, vxt::field::status, 0);
    wire::set(record, vxt::field::data_size, static_cast<std::uint32_t>(data.size()));
    if (platform::send_all(socket, record.bytes).end == platform::IoEnd::complete &&
        platform::send_all(socket, std::span(data)).end == platform::IoEnd::complete) {
        (void)platform::close_orderly(socket);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::printf("usage: accept_server ADDRESS SIZE\n");
        return 2;
    }
    platform::sock_init();
    const std::vector<std::uint8_t> data(std::strtoul(argv[2], nullptr, 10), 0x5a);
    platform::Socket listener = platform::listen_on(platform::dotted_to_address(argv[1]), 1235);
    if (!listener.valid()) {
        std::printf("accept_server: cannot listen on %s\n", argv[1]);
        return 1;
    }
    for (;;) {
        platform::Socket connection = platform::accept_connection(listener);
        if (connection.valid()) {
            answer(connection, data);
        }
    }
}
