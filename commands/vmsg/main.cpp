// vmsg: sends a one-line message to another V user.
#include <cstdio>
#include <string>

#include "commands/vmsg/message.h"
#include "core/common/program_run.h"
#include "core/net/connection.h"
#include "core/peer/exit_statuses.h"
#include "core/peer/identity.h"
#include "core/peer/route.h"
#include "core/wire_trace/wire_trace.h"
#include "platform/interrupts.h"
#include "platform/process.h"

namespace {

int run(int argc, char** argv) {
    wire_trace::command_line(wire_trace::words_of(argc, argv));
    if (argc < 3) {
        vmsg::print_usage();
        return peer::V_EXIT_USAGE;
    }
    const peer::SenderIdentity identity = peer::load_sender_identity(argv[0]);
    const std::string server_name = std::string(argv[1]).substr(0, peer::MAX_SERVER_NAME);

    // The route supplies both ends: where to connect, and this host's own name and address for the
    // message. The name can be absent, in which case the message carries empty brackets.
    peer::Route route;
    if (const int prepared = peer::prepare_route(server_name, vmsg::LOCAL_HOST_LINES, route);
        prepared != peer::V_EXIT_OK) {
        return prepared;
    }
    // Built once ahead of the loop, so both attempts send the same text.
    const std::string message = vmsg::message_line(
        vmsg::join_words(argc, argv), route.local.name.value_or(""), route.local.address);

    // A server that closes without answering gets the message once more, on 1236.
    for (bool retry = false;; retry = true) {
        // Declared inside the loop so that the second attempt starts with a new connection.
        net::Connection connection;
        const int port = retry ? peer::V_SECOND_PORT : peer::V_PORT;
        if (const int connected =
                peer::connect_with_fallback(route.destination, route.server, port, connection);
            connected != peer::V_EXIT_OK) {
            return connected;
        }
        const vmsg::Delivery delivery = vmsg::deliver(
            connection, vmsg::build_request(identity.user_name, message, route.local.address));
        connection.close();
        // Answered also covers send and receive errors and a cut acknowledgement. Those end the
        // run at once, and only a silent close leads to the second port.
        if (delivery.answered) {
            return delivery.status;
        }
        // A second silence is final, which bounds the loop at two attempts.
        if (retry) {
            std::printf("Invalid protocol, message not sent\n");
            return peer::V_EXIT_NO_ANSWER;
        }
    }
}

}  // namespace

// The status of run() passes through end_run() to the caller, so run() returns its statuses and
// does not exit by itself.
int main(int argc, char** argv) {
    if (!common::start_run("vmsg")) {
        return common::EXIT_CANNOT_START;
    }
    platform::end_trace_on_interrupt();
    return common::end_run("vmsg", run(argc, argv));
}
