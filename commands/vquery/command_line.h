// vquery's command line: its usage and its arguments.
#pragma once

#include <string>

namespace vquery {

struct Arguments {
    std::string server_name;
    bool tarn_mode = false;
};

void print_usage();

Arguments read_arguments(int argc, char** argv);

}  // namespace vquery
