// The steps of vxtcopy's run: its usage, the command line's refusals, the transfer in
// its direction and the result line.
#pragma once

#include <cstdint>

#include "commands/vxtcopy/url.h"

namespace vxtcopy {

void print_usage();

// Prints the line of a refused command line; true when there was one.
bool report_command_line_error(CommandLineError error);

// Values that do not fit their request fields are refused rather than cut:
// a cut would ask for another file or send other credentials.
bool fits_request(const VxtUrl& url);

// The download or the upload the command line asks for; its result code.
std::uint16_t transfer(const CommandLine& line);

// The closing "vxtcopy rc=" line of a failure; nothing for success.
void print_result(std::uint16_t result);

}  // namespace vxtcopy
