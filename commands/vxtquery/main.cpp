// vxtquery: prints a VXT server's list of inbound and outbound sessions.
#include <cstdio>

#include "commands/vxtquery/session_query.h"
#include "core/common/program_run.h"
#include "core/net/connection.h"
#include "core/vxt/session.h"
#include "core/wire_trace/wire_trace.h"
#include "platform/interrupts.h"
#include "platform/process.h"

namespace {

int run(int argc, char** argv) {
    wire_trace::command_line(wire_trace::words_of(argc, argv));
    if (argc < 2) {
        vxtquery::print_usage();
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
    if (!common::start_run("vxtquery")) {
        return common::EXIT_CANNOT_START;
    }
    platform::end_trace_on_interrupt();
    return common::end_run("vxtquery", run(argc, argv));
}
