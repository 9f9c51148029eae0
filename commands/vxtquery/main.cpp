// vxtquery: prints a VXT server's list of inbound and outbound sessions.
#include <cstdio>

#include "commands/vxtquery/session_query.h"
#include "core/common/banner.h"
#include "core/common/program_run.h"
#include "core/common/wire_trace.h"
#include "core/net/connection.h"
#include "core/transfer/session.h"
#include "platform/interrupts.h"
#include "platform/process.h"

namespace {

void print_usage() {
    print_banner("vxtquery");
    std::printf("Query VXT inbound/outbound sessions from a given server.\n");
    std::printf("Usage:\n");
    std::printf("   vxtquery <hostname>\n");
    std::printf("Examples:\n");
    std::printf("  vxtquery vxtserver.example.com\n");
    std::printf("  vxtquery 12.34.56.78\n");
}

int run(int argc, char** argv) {
    wire_trace::command_line(wire_trace::words_of(argc, argv));
    if (argc < 2) {
        print_usage();
        return vxt::RC_COMMAND_LINE;
    }
    // The transfer commands go on without the socket layer: its socket step reports the failure.
    (void)net::start_sockets();
    const std::uint16_t result = vxtquery::query_sessions(argv[1], vxt::VXT_PORT);
    std::printf("rc=%d\n", result);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (!start_run("vxtquery")) {
        return 1;
    }
    platform::end_trace_on_interrupt();
    return end_run("vxtquery", run(argc, argv));
}
