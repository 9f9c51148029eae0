// vsend: sends a file to another V user.
#include <optional>
#include <string>

#include "commands/vsend/offer.h"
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
        vsend::print_usage();
        return peer::V_EXIT_USAGE;
    }
    const peer::SenderIdentity identity = peer::load_sender_identity(argv[0]);
    const vsend::Arguments arguments = vsend::read_arguments(argc, argv);
    if (arguments.server_name.empty()) {
        std::printf("No hostname provided!\n");
        return peer::V_EXIT_NO_HOST_NAME;
    }
    // Starts as OK because choose_port() writes it only when it refuses a port. An OK status
    // therefore also means that port holds a value, which the dereference below relies on.
    int status = peer::V_EXIT_OK;
    const std::optional<int> port = vsend::choose_port(arguments.port_text, status);
    vsend::Offer offer;
    // The file is looked at only when the port is acceptable, and both checks come before any
    // network work, so a bad argument never reaches the server.
    if (status != peer::V_EXIT_OK ||
        (status = vsend::check_file(arguments.file_name, offer)) != peer::V_EXIT_OK) {
        return status;
    }
    peer::Route route;
    net::Connection connection;
    // The order is fixed by the short circuit: connecting needs the route that the first call
    // fills in. Whichever step fails leaves its own status to return.
    if ((status = peer::prepare_route(arguments.server_name, vsend::LOCAL_HOST_LINES, route)) !=
            peer::V_EXIT_OK ||
        (status = peer::connect_with_fallback(route.destination, route.server, *port,
                                              connection)) != peer::V_EXIT_OK) {
        return status;
    }
    // The offer ends the connection in order once the file is out; any other end closes it here.
    return vsend::offer_file(
        connection, vsend::offer_request(identity.user_name, offer, route.local.address), offer);
}

}  // namespace

int main(int argc, char** argv) {
    if (!common::start_run("vsend")) {
        return common::EXIT_CANNOT_START;
    }
    platform::end_cleanly_on_interrupt("\nvsend: transfer interrupted\n");
    return common::end_run("vsend", run(argc, argv));
}
