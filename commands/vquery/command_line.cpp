/*
 * Prints the usage and turns the command line into Arguments. The shared option reader walks the
 * words and calls back, once for plain words and once for option letters, and both callbacks fill
 * the same local structure. Nothing is checked here: a missing host leaves the name empty for the
 * caller to report.
 */
#include "commands/vquery/command_line.h"

#include <cstdio>
#include <string>

#include "core/common/banner.h"
#include "core/peer/options.h"
#include "core/peer/route.h"

namespace vquery {

void print_usage() {
    common::print_banner("vquery");
    std::printf("Query status of an V server.\n");
    std::printf("Usage: vquery <hostname>\n");
    std::printf("   or  vquery -r <TARN_server_hostname>\n");
    std::printf("Examples:\n");
    std::printf("  vquery vserver.example.com\n");
    std::printf("  vquery 12.34.56.78\n");
    std::printf("  vquery -r tarnserver\n");
}

Arguments read_arguments(int argc, char** argv) {
    Arguments arguments;
    peer::read_command_line(
        argc, argv, "r",
        [&](const char* word) {
            // Each call replaces the name, so a later plain word wins.
            arguments.server_name = std::string(word).substr(0, peer::MAX_SERVER_NAME);
        },
        [&](char letter, const char*) {
            arguments.tarn_mode = arguments.tarn_mode || letter == 'r';
        });
    return arguments;
}

}  // namespace vquery
