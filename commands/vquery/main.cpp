// vquery: prints a V server's status report, or with -r a TARN server's.
#include <cstdio>
#include <string>

#include "commands/vquery/command_line.h"
#include "commands/vquery/status_query.h"
#include "commands/vquery/tarn_query.h"
#include "core/common/program_run.h"
#include "core/net/connection.h"
#include "core/peer/exit_statuses.h"
#include "core/peer/route.h"
#include "core/vxt/session.h"
#include "core/wire_trace/wire_trace.h"
#include "platform/interrupts.h"
#include "platform/process.h"

namespace {

int run(int argc, char** argv) {
    wire_trace::command_line(wire_trace::words_of(argc, argv));
    if (argc < 2) {
        vquery::print_usage();
        return peer::V_EXIT_USAGE;
    }
    const vquery::Arguments arguments = vquery::read_arguments(argc, argv);
    if (arguments.server_name.empty()) {
        std::printf("Missing hostname\n");
        return peer::V_EXIT_NO_HOST_NAME;
    }
    if (const int started = peer::start_sockets(); started != peer::V_EXIT_OK) {
        return started;
    }
    const peer::ResolveStyle style{
        "Note: To query TARN server use -r option: vquery -r tarnserver\n", "gethostbyname2()"};
    peer::ServerFound server;
    if (const int resolved = peer::resolve_server(arguments.server_name, server, style);
        resolved != peer::V_EXIT_OK) {
        return resolved;
    }
    net::Destination destination;
    if (const int planned = peer::plan_destination(arguments.server_name, server, destination);
        planned != peer::V_EXIT_OK) {
        return planned;
    }
    net::Connection connection;
    const int first_port = arguments.tarn_mode ? vxt::VXT_PORT : peer::V_PORT;
    if (const int connected =
            peer::connect_with_fallback(destination, server.address, first_port, connection);
        connected != peer::V_EXIT_OK) {
        return connected;
    }
    // Either query leaves the connection to close in order as run() returns.
    if (arguments.tarn_mode) {
        return vquery::tarn_server_query(connection);
    }
    return vquery::query_v_server(connection);
}

}  // namespace

// The run is opened first and nothing else happens if that fails. The interrupt handler is in
// place before run() can wait on the network.
int main(int argc, char** argv) {
    if (!common::start_run("vquery")) {
        return common::EXIT_CANNOT_START;
    }
    platform::end_trace_on_interrupt();
    return common::end_run("vquery", run(argc, argv));
}
