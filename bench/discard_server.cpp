// A sink for the streaming benchmarks: accepts every upload (VXT, port 1235)
// and every file offer (V, port 1234) and drops the announced bytes as they
// come, uncopied, so that a client's own streaming cost is what the clock shows.
//
//   discard_server ADDRESS      (runs until it is killed)
#include <algorithm>
#include <cstdio>
#include <thread>

#include "core/peer/peer_records.h"
#include "core/vxt/vxt_req.h"
#include "platform/full_io.h"
#include "platform/server_socket.h"
#include "platform/socket.h"

namespace {

constexpr std::size_t CHUNK = 256 * 1024;

// Counts down from the announced size and stops early when a call yields zero or less, so a client
// that leaves halfway cannot hold the loop. With 600000 bytes announced and full chunks, the calls
// take 262144, 262144 and 75712.
void discard(const platform::Socket& socket, std::uint64_t expected) {
    while (expected > 0) {
        const long got = platform::discard_some(
            socket, static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, expected)));
        if (got <= 0) {
            return;
        }
        expected -= static_cast<std::uint64_t>(got);
    }
}

// Answers the request record before taking data, because the client waits for the reply before it
// streams. The reply goes out as constructed, with no field set.
void take_upload(platform::Socket socket) {
    vxt::VXT_REQ record;
    if (platform::receive_exact(socket, record.bytes).end != platform::IoEnd::complete) {
        return;
    }
    const std::uint32_t size = wire::get(record, vxt::field::data_size);
    vxt::VXT_REQ reply;
    if (platform::send_all(socket, reply.bytes).end == platform::IoEnd::complete) {
        discard(socket, size);
    }
}

void take_offer(platform::Socket socket) {
    peer::PeerRequest request;
    if (platform::receive_exact(socket, request.bytes).end != platform::IoEnd::complete) {
        return;
    }
    peer::PeerReply reply;
    // The size is echoed because vsend streams only when the acknowledgement repeats the size it
    // offered.
    wire::set(reply, peer::reply::file_size, wire::get(request, peer::file_offer::file_size));
    // Only the acknowledgement part of the reply is sent, since the client reads exactly that many
    // bytes before its data.
    if (platform::send_all(socket, std::span(reply.bytes).first(peer::PEER_ACK_SIZE)).end ==
        platform::IoEnd::complete) {
        discard(socket, wire::get(request, peer::file_offer::file_size));
    }
}

// Handles one connection at a time on its own thread: the next client on the same port waits until
// take returns. A failed accept is skipped and tried again.
void serve(platform::Socket listener, void (*take)(platform::Socket)) {
    for (;;) {
        platform::Socket connection = platform::accept_connection(listener);
        if (connection.valid()) {
            take(std::move(connection));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: discard_server ADDRESS\n");
        return 2;
    }
    platform::sock_init();
    const platform::Ipv4Address address = platform::dotted_to_address(argv[1]);
    platform::Socket vxt_listener = platform::listen_on(address, 1235);
    platform::Socket peer_listener = platform::listen_on(address, 1234);
    if (!vxt_listener.valid() || !peer_listener.valid()) {
        std::printf("discard_server: cannot listen on %s\n", argv[1]);
        return 1;
    }
    // Each port gets its own thread, so an upload and an offer can run side by side. The second
    // serve() occupies the main thread and never returns, which keeps the thread object alive.
    std::thread uploads(serve, std::move(vxt_listener), take_upload);
    serve(std::move(peer_listener), take_offer);
}
