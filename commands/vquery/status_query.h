// The steps of vquery: its command line and the V server's status query (the TARN query is in
// tarn_query.h).
#pragma once

#include <string>

#include "core/net/connection.h"

namespace vquery {

struct Arguments {
    std::string server_name;
    bool tarn_mode = false;
};

void print_usage();

Arguments read_arguments(int argc, char** argv);

// The V status query on a connection; the exit status.
int query_v_server(net::Connection& connection);

}  // namespace vquery
