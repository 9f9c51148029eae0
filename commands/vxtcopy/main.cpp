// vxtcopy: downloads or uploads one file named by a vxt:// URL.
#include <string>
#include <vector>

#include "commands/vxtcopy/command.h"
#include "commands/vxtcopy/url.h"
#include "core/common/program_run.h"
#include "core/net/connection.h"
#include "core/vxt/result_codes.h"
#include "core/wire_trace/wire_trace.h"
#include "platform/interrupts.h"
#include "platform/process.h"

namespace {

int run(int argc, char** argv) {
    wire_trace::command_line(vxtcopy::words_for_trace(argc, argv));
    // The run reads its own copy: other users need not see a password in the process list.
    const std::vector<std::string> words(argv, argv + argc);
    vxtcopy::hide_passwords(argc, argv);
    if (argc < 3) {
        vxtcopy::print_usage();
        return vxt::RC_COMMAND_LINE;
    }
    // The transfer commands go on without the socket layer: its socket step reports the failure.
    (void)net::start_sockets();
    const vxtcopy::CommandLine line = vxtcopy::parse_command_line(words[1], words[2]);
    if (vxtcopy::report_command_line_error(line.error) || !vxtcopy::fits_request(line.url)) {
        return vxt::RC_COMMAND_LINE;
    }
    const std::uint16_t result = vxtcopy::transfer(line);
    vxtcopy::print_result(result);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (!common::start_run("vxtcopy")) {
        return common::EXIT_CANNOT_START;
    }
    platform::end_cleanly_on_interrupt("\nvxtcopy: transfer interrupted\n");
    // Past a file-size limit a write fails (and is reported) instead of ending the process.
    platform::ignore_file_size_limit();
    return common::end_run("vxtcopy", run(argc, argv));
}
